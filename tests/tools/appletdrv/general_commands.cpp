// Commands that read the General page from the screen: the service light and the 64 session
// cells, in icon or bar view. Places are derived from the page's control rectangles (dialog
// units differ between systems), colours are read from the screen with GetPixel.
//
// Cell tokens, icon view (the lamp's centre): A Active, C Complete, I Idle, D Disabled or no
// data, F Failed, E Error. Bar view: k a black square (Idle, Disabled), o the dark olive of no
// data, y Failed, g Complete, r Error, bH:G an active bar H pixels high with green G.
// Anything else: ?RRGGBB.
#include "commands.h"

#include <prsht.h>
#include <stdio.h>
#include <stdlib.h>

namespace drv {

namespace {

const int kGoButton = 208;
const int kLegendFirst = 226, kLegendLast = 231;
const int kCells = 64, kPitch = 16;
// The light is copied unscaled to client pixel (15, 30); lamp centres inside the picture.
const POINT kLight = {15, 30};
const POINT kLamps[] = {{56, 21}, {56, 57}, {56, 93}};   // red, amber, green

HWND GeneralPage(HWND sheet)
{
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_INDEXTOHWND, 0, 0));
}

HWND RequirePage()
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return NULL;
    HWND page = GeneralPage(sheet);
    if (page == NULL)
        Fail("the sheet has no General page");
    return page;
}

// The page's client area as the screen shows it, copied once (one read of the screen instead
// of one per pixel).
class Snapshot {
public:
    explicit Snapshot(HWND page) : page_(page)
    {
        RECT client;
        GetClientRect(page, &client);
        width_ = client.right;
        height_ = client.bottom;
        POINT origin = {0, 0};
        ClientToScreen(page, &origin);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(NULL);
        HDC memory = CreateCompatibleDC(screen);
        void* bits = NULL;
        bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        if (bitmap_ != NULL) {
            HGDIOBJ old = SelectObject(memory, bitmap_);
            BitBlt(memory, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
            GdiFlush();
            SelectObject(memory, old);
            pixels_ = static_cast<const DWORD*>(bits);
        }
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
    }
    ~Snapshot()
    {
        if (bitmap_ != NULL)
            DeleteObject(bitmap_);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // The colour at client pixel (x, y); CLR_INVALID outside.
    COLORREF Pixel(int x, int y) const
    {
        if (pixels_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_)
            return CLR_INVALID;
        DWORD p = pixels_[y * width_ + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

private:
    HWND page_;
    int width_ = 0, height_ = 0;
    HBITMAP bitmap_ = NULL;
    const DWORD* pixels_ = nullptr;
};

std::string Hex(COLORREF c)
{
    char text[16];
    snprintf(text, sizeof text, "?%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// The dialog's base units, from the Go button (50 x 15 dialog units) as the page laid it out.
struct Units {
    int x = 0, y = 0;
};

bool PageUnits(HWND page, Units& units)
{
    HWND go = GetDlgItem(page, kGoButton);
    RECT r;
    if (go == NULL || !GetWindowRect(go, &r))
        return Fail("no Go button on the General page");
    MapWindowPoints(NULL, page, reinterpret_cast<POINT*>(&r), 2);
    units.x = ((r.right - r.left) * 4 + 25) / 50;
    units.y = ((r.bottom - r.top) * 8 + 7) / 15;
    // The button's left edge (91 units) must agree with the units found.
    if (MulDiv(91, units.x, 4) != r.left)
        return Fail("dialog units do not match the Go button's place");
    return true;
}

POINT GridOrigin(const Units& units)
{
    return POINT{MulDiv(157, units.x, 4), MulDiv(14, units.y, 8)};
}

std::string LightOf(HWND page)
{
    Snapshot shot(page);
    static const char* const lit[] = {"red", "amber", "green"};
    static const COLORREF on[] = {RGB(255, 0, 0), RGB(255, 176, 0), RGB(0, 255, 0)};
    static const COLORREF off[] = {RGB(128, 0, 0), RGB(128, 88, 0), RGB(0, 128, 0)};
    std::string result = "dark";
    int litCount = 0;
    for (int k = 0; k < 3; ++k) {
        COLORREF c = shot.Pixel(kLight.x + kLamps[k].x, kLight.y + kLamps[k].y);
        if (c == on[k]) {
            result = lit[k];
            ++litCount;
        } else if (c != off[k]) {
            return "unknown" + Hex(c);
        }
    }
    return litCount > 1 ? "several" : result;
}

std::string IconToken(COLORREF c)
{
    static const struct {
        COLORREF colour;
        const char* token;
    } table[] = {
        {RGB(0, 128, 0), "A"},     {RGB(0, 255, 0), "C"},   {RGB(0, 0, 128), "I"},
        {RGB(128, 128, 128), "D"}, {RGB(255, 255, 0), "F"}, {RGB(255, 0, 0), "E"},
    };
    for (const auto& entry : table)
        if (entry.colour == c)
            return entry.token;
    return Hex(c);
}

std::string BarToken(const Snapshot& shot, int x, int y)
{
    // Column x + 8, inside the outline: the first coloured row gives the bar's height.
    for (int row = y + 1; row <= y + 14; ++row) {
        COLORREF c = shot.Pixel(x + 8, row);
        if (c == RGB(0, 0, 0))
            continue;
        int height = y + 17 - row;
        if (GetRValue(c) == 0 && GetBValue(c) == 255)
            return "b" + std::to_string(height) + ":" + std::to_string(GetGValue(c));
        if (height != 16)
            return Hex(c) + "/" + std::to_string(height);
        if (c == RGB(32, 32, 0))
            return "o";
        if (c == RGB(255, 255, 0))
            return "y";
        if (c == RGB(0, 255, 127))
            return "g";
        if (c == RGB(255, 0, 0))
            return "r";
        return Hex(c);
    }
    return "k";
}

bool ReadCells(HWND page, std::vector<std::string>& cells)
{
    Units units;
    if (!PageUnits(page, units))
        return false;
    POINT grid = GridOrigin(units);
    Snapshot shot(page);
    cells.clear();
    for (int i = 0; i < kCells; ++i) {
        int x = grid.x + kPitch * (i % 8), y = grid.y + kPitch * (i / 8);
        // A bar cell has a black outline in its corner; an icon leaves the corner to the page.
        bool bar = shot.Pixel(x, y) == RGB(0, 0, 0) && shot.Pixel(x + 15, y + 15) == RGB(0, 0, 0);
        cells.push_back(bar ? BarToken(shot, x, y) : IconToken(shot.Pixel(x + 8, y + 8)));
    }
    return true;
}

std::string Join(const std::vector<std::string>& cells)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i)
        line += (i ? " " : "") + cells[i];
    return line;
}

// "I*16 D*48" -> 64 tokens; "*" alone in a token place matches anything, "b*" any active bar,
// "C|F" either.
std::vector<std::string> ExpandPattern(const std::string& pattern)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < pattern.size()) {
        size_t end = pattern.find(' ', i);
        if (end == std::string::npos)
            end = pattern.size();
        std::string word = pattern.substr(i, end - i);
        i = end + 1;
        if (word.empty())
            continue;
        size_t star = word.rfind('*');
        int repeat = 1;
        if (star != std::string::npos && star + 1 < word.size()) {
            repeat = atoi(word.c_str() + star + 1);
            word = word.substr(0, star);
        }
        for (int k = 0; k < repeat; ++k)
            tokens.push_back(word);
    }
    return tokens;
}

bool TokenMatches(const std::string& want, const std::string& have)
{
    size_t bar = want.find('|');
    if (bar != std::string::npos)
        return TokenMatches(want.substr(0, bar), have) || TokenMatches(want.substr(bar + 1), have);
    if (want == "*")
        return true;
    if (!want.empty() && want.back() == '*')
        return have.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
    return want == have;
}

bool CellsMatch(const std::vector<std::string>& want, const std::vector<std::string>& have)
{
    if (want.size() != have.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (!TokenMatches(want[i], have[i]))
            return false;
    return true;
}

bool Light(const Args&)
{
    HWND page = RequirePage();
    if (page == NULL)
        return false;
    Print("light=" + LightOf(page));
    return true;
}

bool WaitLight(const Args& a)
{
    HWND page = RequirePage();
    if (page == NULL)
        return false;
    DWORD start = GetTickCount();
    std::string seen;
    if (!WaitFor(Seconds(a[1]), [&] { return (seen = LightOf(page)) == a[0]; }))
        return Fail("light " + seen + ", not " + a[0] + " within " + a[1] + " s");
    Print("light=" + seen + " after=" + std::to_string(GetTickCount() - start));
    return true;
}

bool Cells(const Args&)
{
    HWND page = RequirePage();
    std::vector<std::string> cells;
    if (page == NULL || !ReadCells(page, cells))
        return false;
    Print("cells=" + Join(cells));
    return true;
}

bool WaitCells(const Args& a)
{
    HWND page = RequirePage();
    if (page == NULL)
        return false;
    std::vector<std::string> want = ExpandPattern(a[0]);
    if (want.size() != static_cast<size_t>(kCells))
        return Fail("the pattern names " + std::to_string(want.size()) + " cells, not 64");
    DWORD start = GetTickCount();
    std::vector<std::string> cells;
    bool read = true;
    bool ok = WaitFor(Seconds(a[1]), [&] { return (read = ReadCells(page, cells)) && CellsMatch(want, cells); });
    if (!read)
        return false;
    if (!ok)
        return Fail("cells=" + Join(cells) + " do not match within " + a[1] + " s");
    Print("cells=" + Join(cells) + " after=" + std::to_string(GetTickCount() - start));
    return true;
}

bool WaitCell(const Args& a)
{
    HWND page = RequirePage();
    if (page == NULL)
        return false;
    size_t index = ToNumber(a[0]);
    if (index >= static_cast<size_t>(kCells))
        return Fail("no cell " + a[0]);
    DWORD start = GetTickCount();
    std::vector<std::string> cells;
    bool read = true;
    bool ok = WaitFor(Seconds(a[2]), [&] {
        return (read = ReadCells(page, cells)) && TokenMatches(a[1], cells[index]);
    });
    if (!read)
        return false;
    if (!ok)
        return Fail("cell " + a[0] + " is " + cells[index] + ", not " + a[1] + " within " + a[2] + " s");
    Print("cell" + a[0] + "=" + cells[index] + " after=" + std::to_string(GetTickCount() - start));
    return true;
}

// The height of an active bar token "bH:G", or 0.
int BarHeight(const std::string& token)
{
    return token.size() > 1 && token[0] == 'b' ? atoi(token.c_str() + 1) : 0;
}

bool WaitBarGrows(const Args& a)
{
    HWND page = RequirePage();
    if (page == NULL)
        return false;
    size_t index = ToNumber(a[0]);
    if (index >= static_cast<size_t>(kCells))
        return Fail("no cell " + a[0]);
    DWORD start = GetTickCount();
    std::vector<std::string> cells;
    int before = 0, now = 0;
    bool read = true;
    bool ok = WaitFor(Seconds(a[1]), [&] {
        if (!(read = ReadCells(page, cells)))
            return false;
        int height = BarHeight(cells[index]);
        bool grew = before != 0 && height > before;
        if (!grew)
            before = height;
        now = height;
        return grew;
    });
    if (!read)
        return false;
    if (!ok)
        return Fail("the bar of cell " + a[0] + " did not grow within " + a[1] + " s (last " + cells[index] + ")");
    Print("grew=" + std::to_string(before) + "->" + std::to_string(now) + " after=" +
          std::to_string(GetTickCount() - start));
    return true;
}

bool Buttons(const Args&)
{
    HWND page = RequirePage();
    if (page == NULL)
        return false;
    int shown = 0;
    for (int id = kLegendFirst; id <= kLegendLast; ++id)
        shown += IsWindowVisible(GetDlgItem(page, id)) ? 1 : 0;
    std::string legend = shown == 6 ? "shown" : shown == 0 ? "hidden" : "partly";
    Print(std::string("go=") + (IsWindowEnabled(GetDlgItem(page, kGoButton)) ? "1" : "0") +
          " stop=" + (IsWindowEnabled(GetDlgItem(page, 207)) ? "1" : "0") + " legend=" + legend);
    return true;
}

// The system's text for an error code, as the page asks FormatMessage for it (line end cut).
bool SystemText(const Args& a)
{
    char* text = NULL;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                   static_cast<DWORD>(ToNumber(a[0])), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, NULL);
    std::string line = text != NULL ? text : "";
    if (text != NULL)
        LocalFree(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    Print("text=" + line);
    return true;
}

Registration light("light", 0, Light, ": the General page's service light (red, amber, green, dark)");
Registration waitLight("wait-light", 2, WaitLight, "COLOUR SECONDS: until the light shows COLOUR");
Registration cells("cells", 0, Cells, ": the 64 session cells as tokens (see general_commands.cpp)");
Registration waitCells("wait-cells", 2, WaitCells, "PATTERN SECONDS: until the cells match, e.g. \"I*16 D*48\"");
Registration waitCell("wait-cell", 3, WaitCell, "INDEX TOKEN SECONDS: until cell INDEX shows TOKEN (b* any bar, C|F either)");
Registration grows("wait-bar-grows", 2, WaitBarGrows, "INDEX SECONDS: until the active bar of cell INDEX grows");
Registration buttons("general-buttons", 0, Buttons, ": Go and Stop enabled, legend texts shown");
Registration text("system-text", 1, SystemText, "CODE: prints text=the system's message text for CODE");

}  // namespace

}  // namespace drv
