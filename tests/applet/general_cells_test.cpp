// The General page's pure parts: cell looks, lights, buttons and reading the status words.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <vector>

#include "applet/general_cells.h"

namespace {

// The low three bits select the state and the upper 24 hold the elapsed time in tenths of a
// second. For an active cell with time t, green is 127 + t % 128 and the bar height is 4 + (t / 4)
// % 13. With t = 20 that is 147 and 4 + 5 = 9; with t = 128 green is back at 127 and the height is
// 4 + 32 % 13 = 10. The row with 0xFFFFFF sets the top bit of the word, so the time has to be
// taken as unsigned.
TEST(LookOfCell, FollowsTheStateBitsAndTheElapsedTime)
{
    const struct {
        int32_t value;
        int icon;
        COLORREF colour;
        int height;
    } cases[] = {
        {0, IDI_STATE_DISABLED, RGB(0, 0, 0), 16},
        {1, IDI_STATE_IDLE, RGB(0, 0, 0), 16},
        {2, IDI_STATE_ACTIVE, RGB(0, 127, 255), 4},
        {(20 << 8) | 2, IDI_STATE_ACTIVE, RGB(0, 147, 255), 9},       // 2.0 s
        {(51 << 8) | 2, IDI_STATE_ACTIVE, RGB(0, 178, 255), 16},      // the tallest bar
        {(52 << 8) | 2, IDI_STATE_ACTIVE, RGB(0, 179, 255), 4},       // starts again
        {(128 << 8) | 2, IDI_STATE_ACTIVE, RGB(0, 127, 255), 10},     // green starts again
        {(0xFFFFFF << 8) | 2, IDI_STATE_ACTIVE, RGB(0, 254, 255), 4 + (0xFFFFFF / 4) % 13},
        {3, IDI_STATE_FAILED, RGB(255, 255, 0), 16},
        {(20 << 8) | 3, IDI_STATE_FAILED, RGB(255, 255, 0), 16},      // only Active uses the time
        {4, IDI_STATE_COMPLETE, RGB(0, 255, 127), 16},
        {5, IDI_STATE_ERROR, RGB(255, 0, 0), 16},
        {6, IDI_STATE_DISABLED, RGB(0, 0, 0), 16},
        {7, IDI_STATE_DISABLED, RGB(32, 32, 0), 16},
        {GENERAL_NO_DATA, IDI_STATE_DISABLED, RGB(32, 32, 0), 16},
    };
    for (const auto& c : cases) {
        CellLook look = LookOfCell(c.value);
        EXPECT_EQ(look.iconId, c.icon) << c.value;
        EXPECT_EQ(look.barColour, c.colour) << c.value;
        EXPECT_EQ(look.barHeight, c.height) << c.value;
    }
}

// The service states run from 1 to 7, so 0 and 8 check the values just outside both ends.
TEST(LightBitmapForState, RedStoppedGreenRunningAmberBetweenDarkOtherwise)
{
    const struct {
        DWORD state;
        int bitmap;
    } cases[] = {
        {0, IDB_LIGHT_DARK},
        {SERVICE_STOPPED, IDB_LIGHT_RED},
        {SERVICE_START_PENDING, IDB_LIGHT_AMBER},
        {SERVICE_STOP_PENDING, IDB_LIGHT_AMBER},
        {SERVICE_RUNNING, IDB_LIGHT_GREEN},
        {SERVICE_CONTINUE_PENDING, IDB_LIGHT_AMBER},
        {SERVICE_PAUSE_PENDING, IDB_LIGHT_AMBER},
        {SERVICE_PAUSED, IDB_LIGHT_AMBER},
        {8, IDB_LIGHT_DARK},
        {0xFFFFFFFF, IDB_LIGHT_DARK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LightBitmapForState(c.state), c.bitmap) << c.state;
}

// Without a successful query the state and the accepted controls are ignored and only Go is
// offered. A stopped service gets Go even if it claims to accept a stop, and a running one gets
// Stop even if it accepts nothing. In the other states Stop depends on SERVICE_ACCEPT_STOP alone,
// and no row enables both buttons.
TEST(ButtonsForStatus, GoWhenStoppedOrUnknownStopWhenRunningOrStoppable)
{
    const struct {
        bool queried;
        DWORD state;
        DWORD accepted;
        bool go, stop;
    } cases[] = {
        {false, 0, 0, true, false},
        {false, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, true, false},
        {true, SERVICE_STOPPED, SERVICE_ACCEPT_STOP, true, false},
        {true, SERVICE_RUNNING, 0, false, true},
        {true, SERVICE_PAUSED, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE, false, true},
        {true, SERVICE_START_PENDING, 0, false, false},
        {true, SERVICE_STOP_PENDING, 0, false, false},
        {true, SERVICE_PAUSE_PENDING, SERVICE_ACCEPT_STOP, false, true},
        {true, SERVICE_PAUSED, SERVICE_ACCEPT_PAUSE_CONTINUE, false, false},
    };
    for (const auto& c : cases) {
        ServiceButtons buttons = ButtonsForStatus(c.queried, c.state, c.accepted);
        EXPECT_EQ(buttons.go, c.go) << c.queried << " " << c.state;
        EXPECT_EQ(buttons.stop, c.stop) << c.queried << " " << c.state;
    }
}

// A VARIANT holding a new one-dimensional array of `count` words k * 256 + k % 8.
VARIANT word_array(VARTYPE type, ULONG count, LONG lower)
{
    // The caller owns the array and releases it with VariantClear. The element type must be four
    // bytes wide, because the words are written as int32_t; word 9, for example, is 9 * 256 + 1 =
    // 2305.
    VARIANT value;
    VariantInit(&value);
    SAFEARRAYBOUND bound = {count, lower};
    value.parray = SafeArrayCreate(type, 1, &bound);
    value.vt = VT_ARRAY | type;
    int32_t* data = NULL;
    SafeArrayAccessData(value.parray, (void**)&data);
    for (ULONG k = 0; k < count; ++k)
        data[k] = (int32_t)(k * 256 + k % 8);
    SafeArrayUnaccessData(value.parray);
    return value;
}

std::vector<int32_t> cells_of(const VARIANT& value, bool iconView, bool* data = nullptr)
{
    // Every cell starts with a value that no test expects, so a cell that CellsFromStats does not
    // write is noticed even when the call reports no data.
    int32_t cells[GENERAL_CELL_COUNT];
    for (auto& c : cells)
        c = 12345;
    bool read = CellsFromStats(value, iconView, cells);
    if (data != nullptr)
        *data = read;
    return std::vector<int32_t>(cells, cells + GENERAL_CELL_COUNT);
}

std::vector<int32_t> no_data() { return std::vector<int32_t>(GENERAL_CELL_COUNT, GENERAL_NO_DATA); }

TEST(CellsFromStats, TheAgentsArrayFillsEveryCellInStorageOrder)
{
    // Both signed and unsigned words are accepted. The bar view keeps the whole word, while the
    // icon view keeps only the low three bits: word 9 gives 2305 and 1.
    for (VARTYPE type : {VT_I4, VT_UI4}) {
        VARIANT value = word_array(type, 64, 1);   // the agent's lower bound
        bool data = false;
        std::vector<int32_t> bars = cells_of(value, false, &data);
        std::vector<int32_t> icons = cells_of(value, true);
        EXPECT_TRUE(data);
        for (int k = 0; k < GENERAL_CELL_COUNT; ++k) {
            EXPECT_EQ(bars[k], k * 256 + k % 8) << k;
            EXPECT_EQ(icons[k], k % 8) << k;
        }
        VariantClear(&value);
    }
}

TEST(CellsFromStats, CellsBeyondAShortArrayHaveNoDataAndALongOneIsCut)
{
    // Sixteen words fill cells 0 to 15, and the other 48 must be marked as having no data instead
    // of keeping what was there.
    VARIANT shortArray = word_array(VT_I4, 16, 0);
    std::vector<int32_t> cells = cells_of(shortArray, true);
    for (int k = 0; k < GENERAL_CELL_COUNT; ++k)
        EXPECT_EQ(cells[k], k < 16 ? k % 8 : GENERAL_NO_DATA) << k;
    VariantClear(&shortArray);

    // The lower bound of -7 must not shift anything: cell 63 is the 64th stored word, 63 * 256 +
    // 7, and the 36 words after it are dropped.
    VARIANT longArray = word_array(VT_I4, 100, -7);
    cells = cells_of(longArray, false);
    EXPECT_EQ(cells[63], 63 * 256 + 7);
    VariantClear(&longArray);

    // An array of the right type with no elements looks the same in the cells as having no array.
    VARIANT empty = word_array(VT_I4, 0, 1);
    EXPECT_EQ(cells_of(empty, true), no_data());
    VariantClear(&empty);
}

TEST(CellsFromStats, OtherValuesGiveNoData)
{
    VARIANT nothing;
    VariantInit(&nothing);
    // Starts as true so that the check below proves the call reported false.
    bool data = true;
    EXPECT_EQ(cells_of(nothing, true, &data), no_data());
    EXPECT_FALSE(data);

    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 2;
    EXPECT_EQ(cells_of(number, true), no_data());

    SAFEARRAYBOUND bound = {64, 1};
    // The count is right but the elements have two bytes: 64 of them are 128 bytes, half of what
    // 64 words would need.
    VARIANT shorts;
    VariantInit(&shorts);
    shorts.vt = VT_ARRAY | VT_I2;
    shorts.parray = SafeArrayCreate(VT_I2, 1, &bound);
    EXPECT_EQ(cells_of(shorts, true), no_data());
    VariantClear(&shorts);

    VARIANT reals;
    VariantInit(&reals);
    reals.vt = VT_ARRAY | VT_R4;   // 4-byte elements of another type
    reals.parray = SafeArrayCreate(VT_R4, 1, &bound);
    EXPECT_EQ(cells_of(reals, true), no_data());
    VariantClear(&reals);
}

// What another process could publish under the monitor's name: the shape is checked before use.
TEST(CellsFromStats, AMissingOrMisshapenArrayIsNotRead)
{
    VARIANT missing;
    VariantInit(&missing);
    // The type claims an array while the pointer is null, so the type alone is not enough to go
    // by.
    missing.vt = VT_ARRAY | VT_I4;
    missing.parray = NULL;
    bool data = true;
    EXPECT_EQ(cells_of(missing, true, &data), no_data());
    EXPECT_FALSE(data);

    // Eight by eight also makes 64 elements of the right type, so only the number of dimensions
    // tells this array from a usable one.
    SAFEARRAYBOUND bounds[2] = {{8, 0}, {8, 0}};
    VARIANT square;
    VariantInit(&square);
    square.vt = VT_ARRAY | VT_I4;
    square.parray = SafeArrayCreate(VT_I4, 2, bounds);
    EXPECT_EQ(cells_of(square, true), no_data());
    VariantClear(&square);

    // A hand-made descriptor that claims 4-byte integers of 2 bytes each.
    int16_t storage[64] = {};
    // The descriptor and its data live on the stack, which is why this variant is not passed to
    // VariantClear: that would try to free memory SafeArrayCreate did not allocate. The type, the
    // count and the single dimension all look right, so only cbElements gives it away.
    SAFEARRAY narrow = {};
    narrow.cDims = 1;
    narrow.cbElements = 2;
    narrow.pvData = storage;
    narrow.rgsabound[0].cElements = 64;
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = VT_ARRAY | VT_I4;
    odd.parray = &narrow;
    EXPECT_EQ(cells_of(odd, true), no_data());
}

TEST(CellOrigin, RowMajorWithASixteenPixelPitch)
{
    // There are eight cells to a row, so x is 275 + 16 * (index % 8) and y is 23 + 16 * (index /
    // 8). Index 63 is column 7 of row 7, which gives 387 and 135.
    const POINT grid = {275, 23};
    const struct {
        int index;
        LONG x, y;
    } cases[] = {{0, 275, 23}, {7, 387, 23}, {8, 275, 39}, {16, 275, 55}, {63, 387, 135}};
    for (const auto& c : cases) {
        POINT p = CellOrigin(grid, c.index);
        EXPECT_EQ(p.x, c.x) << c.index;
        EXPECT_EQ(p.y, c.y) << c.index;
    }
}

} // namespace
