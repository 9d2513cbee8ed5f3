// The General page's pure parts: cell looks, lights, buttons and the monitor's status words.
#include "applet/general_cells.h"

#include <oleauto.h>

namespace {

// Values of the low three bits of a status word; STATE_BITS is their mask, not a state of its own.
enum : uint32_t {
    STATE_DISABLED = 0,
    STATE_IDLE = 1,
    STATE_ACTIVE = 2,
    STATE_FAILED = 3,
    STATE_COMPLETE = 4,
    STATE_ERROR = 5,
    STATE_BITS = 7,
};

} // namespace

CellLook LookOfCell(int32_t value)
{
    // GENERAL_NO_DATA (-1) has all bits set, so it masks to 7 and takes the default look.
    uint32_t word = (uint32_t)value;
    // The bits from 8 up count tenths of a second. For 0x3202 the state is 2 and tenths is 50:
    // green 127 + 50 = 177, height 4 + 12 = 16; at 52 the height falls back to 4.
    uint32_t tenths = word >> 8;
    switch (word & STATE_BITS) {
    case STATE_DISABLED:
        return {IDI_STATE_DISABLED, RGB(0, 0, 0), GENERAL_CELL_SIZE};
    case STATE_IDLE:
        return {IDI_STATE_IDLE, RGB(0, 0, 0), GENERAL_CELL_SIZE};
    case STATE_ACTIVE:
        // The bar grows a pixel every 0.4 s from 4 to 16; its green steps every tenth.
        return {IDI_STATE_ACTIVE, RGB(0, 127 + tenths % 128, 255), (int)(4 + (tenths / 4) % 13)};
    case STATE_FAILED:
        return {IDI_STATE_FAILED, RGB(255, 255, 0), GENERAL_CELL_SIZE};
    case STATE_COMPLETE:
        return {IDI_STATE_COMPLETE, RGB(0, 255, 127), GENERAL_CELL_SIZE};
    case STATE_ERROR:
        return {IDI_STATE_ERROR, RGB(255, 0, 0), GENERAL_CELL_SIZE};
    case 6:
        return {IDI_STATE_DISABLED, RGB(0, 0, 0), GENERAL_CELL_SIZE};
    default: // 7, and no data
        return {IDI_STATE_DISABLED, RGB(32, 32, 0), GENERAL_CELL_SIZE};
    }
}

int LightBitmapForState(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED:
        return IDB_LIGHT_RED;
    case SERVICE_RUNNING:
        return IDB_LIGHT_GREEN;
    case SERVICE_START_PENDING:
    case SERVICE_STOP_PENDING:
    case SERVICE_CONTINUE_PENDING:
    case SERVICE_PAUSE_PENDING:
    case SERVICE_PAUSED:
        return IDB_LIGHT_AMBER;
    default:
        return IDB_LIGHT_DARK;
    }
}

// A failed query offers only Go. START_PENDING with no accepted controls disables both buttons.
ServiceButtons ButtonsForStatus(bool queried, DWORD state, DWORD controlsAccepted)
{
    if (!queried || state == SERVICE_STOPPED)
        return {true, false};
    return {false, state == SERVICE_RUNNING || (controlsAccepted & SERVICE_ACCEPT_STOP) != 0};
}

bool CellsFromStats(const VARIANT& stats, bool iconView, int32_t cells[GENERAL_CELL_COUNT])
{
    // Filled first, so that every refusal below, and an array shorter than the grid, leaves no old
    // status behind.
    for (int i = 0; i < GENERAL_CELL_COUNT; ++i)
        cells[i] = GENERAL_NO_DATA;
    if (stats.vt != (VT_ARRAY | VT_I4) && stats.vt != (VT_ARRAY | VT_UI4))
        return false;
    // Any process may publish an object under the monitor's name: check the array's shape
    // before its bounds are read.
    SAFEARRAY* array = stats.parray;
    if (array == NULL || array->cDims != 1 || array->cbElements != 4)
        return false;
    void* data = NULL;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return false;
    ULONG count = array->rgsabound[0].cElements;
    const int32_t* words = static_cast<const int32_t*>(data);
    // Icon view drops the counter: 0x3202 becomes 2, so an active cell keeps the same value from
    // tick to tick and is not redrawn.
    for (ULONG i = 0; i < count && i < GENERAL_CELL_COUNT; ++i)
        cells[i] = iconView ? (words[i] & STATE_BITS) : words[i];
    SafeArrayUnaccessData(array);
    return true;
}

POINT CellOrigin(POINT gridOrigin, int index)
{
    // Index 10 gives column 2 and row 1: 32 pixels right and 16 down.
    POINT origin = {gridOrigin.x + GENERAL_CELL_SIZE * (index % GENERAL_GRID_COLUMNS),
                    gridOrigin.y + GENERAL_CELL_SIZE * (index / GENERAL_GRID_COLUMNS)};
    return origin;
}
