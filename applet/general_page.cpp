// General page: service light, Go/Stop/Queue, live session grid, reconfigure after apply.
#include "applet/general_page.h"

#include <shellapi.h>

#include <string>

#include "agent/commands/service_name.h"
#include "applet/applet_trace.h"
#include "applet/resource.h"
#include "applet/settings_key.h"
#include "dlglayer/module.h"
#include "dlglayer/property_sheet.h"
#include "svchost/svkt_control.h"

namespace {

const int kLightX = 15, kLightY = 30;         // client pixels, not scaled
const int kLightWidth = 113, kLightHeight = 114;
const int kGridX = 157, kGridY = 14;          // dialog units
const UINT kRefreshMs = 1000;
const UINT kSendReconfigureMessage = WM_APP + 13;
// Queue reads Path into 512 bytes.
const size_t kQueuePathChars = 511;

struct LegendPlace {
    int iconId;
    int x, y;   // dialog units
};
const LegendPlace kLegend[] = {
    {IDI_STATE_COMPLETE, 106, 99}, {IDI_STATE_ACTIVE, 106, 110}, {IDI_STATE_IDLE, 157, 99},
    {IDI_STATE_FAILED, 157, 110},  {IDI_STATE_DISABLED, 205, 99}, {IDI_STATE_ERROR, 205, 110},
};
const int kLegendTexts[] = {IDC_GEN_LEGEND_COMPLETE, IDC_GEN_LEGEND_ACTIVE,   IDC_GEN_LEGEND_IDLE,
                            IDC_GEN_LEGEND_FAILED,   IDC_GEN_LEGEND_DISABLED, IDC_GEN_LEGEND_ERROR};

// The status of the agent's service; false when the query failed (the record stays zeroed).
bool QueryService(SERVICE_STATUS* status)
{
    ZeroMemory(status, sizeof *status);
    return svktControl(NULL, EMQ_SERVICE_NAME, SVKT_QUERY_STATUS, status) == 0;
}

} // namespace

CGeneralPage::CGeneralPage() : dlg::Page(IDD_GENERAL) {}

CGeneralPage::~CGeneralPage() = default;

BOOL CGeneralPage::OnInitDialog()
{
    // Set before the first status query, so that this one too is traced at the applet's level.
    UseAppletTraceContext();
    SERVICE_STATUS status;
    // The result is not needed: a failed query leaves state 0, which shows the dark light.
    QueryService(&status);
    m_serviceState = (int)status.dwCurrentState;

    m_iconActive.Reset(dlg::LoadIconSized(IDI_STATE_ACTIVE, 16));
    m_iconComplete.Reset(dlg::LoadIconSized(IDI_STATE_COMPLETE, 16));
    m_iconDisabled.Reset(dlg::LoadIconSized(IDI_STATE_DISABLED, 16));
    m_iconIdle.Reset(dlg::LoadIconSized(IDI_STATE_IDLE, 16));
    m_iconError.Reset(dlg::LoadIconSized(IDI_STATE_ERROR, 16));
    m_iconFailed.Reset(dlg::LoadIconSized(IDI_STATE_FAILED, 16));

    applet::SettingsKey key = applet::SettingsKey::OpenForReading();
    DWORD viewType = 0;
    // Without a readable ViewType the member's initial icon view stays.
    if (key.IsOpen() && key.ReadRawDword("ViewType", viewType))
        m_iconView = viewType != 0 ? 1 : 0;
    key.Close();
    if (m_iconView)
        ShowLegendTexts();

    // A host thread already in another apartment keeps it: then COM is not ours to leave.
    HRESULT hr = CoInitialize(NULL);
    m_comEntered = SUCCEEDED(hr);
    // Read after COM is entered and before the first tick a second later, so that the first paint
    // already has current cells.
    RefreshSessionStats();
    SetTimer(Window(), IDT_GEN_POLL, kRefreshMs, NULL);
    return TRUE;
}

void CGeneralPage::RefreshSessionStats()
{
    m_monitor.ReadCells(m_iconView != 0, m_cells);
}

void CGeneralPage::OnTimer(UINT_PTR)
{
    // The monitor call below may pump messages and bring in another WM_TIMER; that tick is
    // dropped, or it would reuse m_cells during the read.
    if (m_inTimer)
        return;
    m_inTimer = true;
    SERVICE_STATUS status;
    bool queried = QueryService(&status);
    ServiceButtons buttons = ButtonsForStatus(queried, status.dwCurrentState, status.dwControlsAccepted);
    EnableItem(IDC_GEN_GO, buttons.go);
    EnableItem(IDC_GEN_STOP, buttons.stop);

    RefreshSessionStats();
    dlg::ClientDC dc(Window());
    DrawSessionGrid(dc.Handle(), false);
    if ((int)status.dwCurrentState != m_serviceState)
        DrawServiceLight(dc.Handle(), (int)status.dwCurrentState);
    // Cleared before the call below, which refuses to send while a tick is running; in the other
    // order a request held back by this tick would wait.
    m_inTimer = false;
    SendDueReconfigure();
}

void CGeneralPage::DrawServiceLight(HDC dc, int state)
{
    // Recorded before the bitmap is loaded: a failed load is not tried again every tick, only at
    // the next change or paint.
    m_serviceState = state;
    dlg::GdiObject<HBITMAP> bitmap(dlg::LoadBitmapResource(LightBitmapForState((DWORD)state)));
    if (!bitmap)
        return;
    dlg::MemoryDC memory(dc);
    // Declared last, so the guard goes before the DC and the bitmap: GDI does not delete a bitmap
    // that is still selected.
    dlg::SelectGuard selected(memory.Handle(), bitmap.Get());
    BitBlt(dc, kLightX, kLightY, kLightWidth, kLightHeight, memory.Handle(), 0, 0, SRCCOPY);
}

POINT CGeneralPage::GridOrigin() const
{
    // Only the grid's origin scales with the dialog units; CellOrigin steps from it in fixed
    // pixels.
    POINT origin = {dlg::DialogToPixelsX(Window(), kGridX), dlg::DialogToPixelsY(Window(), kGridY)};
    return origin;
}

// Lends a handle the page's members own; callers must not destroy it. Any unlisted id gets the
// disabled icon.
HICON CGeneralPage::IconFor(int iconId) const
{
    switch (iconId) {
    case IDI_STATE_ACTIVE: return m_iconActive.Get();
    case IDI_STATE_COMPLETE: return m_iconComplete.Get();
    case IDI_STATE_IDLE: return m_iconIdle.Get();
    case IDI_STATE_ERROR: return m_iconError.Get();
    case IDI_STATE_FAILED: return m_iconFailed.Get();
    default: return m_iconDisabled.Get();
    }
}

// A tick passes false and redraws only cells whose value differs from the one last drawn; a paint
// passes true, because the window's old pixels may be gone.
void CGeneralPage::DrawSessionGrid(HDC dc, bool all)
{
    POINT grid = GridOrigin();
    for (int i = 0; i < GENERAL_CELL_COUNT; ++i) {
        int32_t value = m_cells[i];
        if (value != m_shownCells[i] || all) {
            POINT at = CellOrigin(grid, i);
            CellLook look = LookOfCell(value);
            if (m_iconView)
                DrawIconEx(dc, at.x, at.y, IconFor(look.iconId), GENERAL_CELL_SIZE, GENERAL_CELL_SIZE, 0, NULL,
                           DI_NORMAL);
            else
                DrawBarCell(dc, at.x, at.y, look.barColour, GENERAL_CELL_SIZE, look.barHeight);
        }
        m_shownCells[i] = value;
    }
}

// Blackens the whole cell first, which wipes a taller earlier bar, then draws the bar up from the
// bottom edge: with size 16 and height 10 it runs from y + 6 to y + 16.
void CGeneralPage::DrawBarCell(HDC dc, int x, int y, COLORREF colour, int size, int height)
{
    dlg::GdiObject<HBRUSH> black(CreateSolidBrush(RGB(0, 0, 0)));
    dlg::GdiObject<HBRUSH> bar(CreateSolidBrush(colour));
    {
        dlg::SelectGuard selected(dc, black.Get());
        Rectangle(dc, x, y, x + size, y + size);
    }
    dlg::SelectGuard selected(dc, bar.Get());
    Rectangle(dc, x, y + size - height, x + size, y + size);
}

void CGeneralPage::DrawLegend(HDC dc)
{
    for (const LegendPlace& place : kLegend)
        DrawIconEx(dc, dlg::DialogToPixelsX(Window(), place.x), dlg::DialogToPixelsY(Window(), place.y),
                   IconFor(place.iconId), GENERAL_CELL_SIZE, GENERAL_CELL_SIZE, 0, NULL, DI_NORMAL);
}

bool CGeneralPage::OnPaint()
{
    dlg::PaintDC paint(Window());
    DrawServiceLight(paint.Handle(), m_serviceState);
    DrawSessionGrid(paint.Handle(), true);
    if (m_iconView)
        DrawLegend(paint.Handle());
    return true;
}

bool CGeneralPage::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_GEN_GO: OnGo(); return true;
    case IDC_GEN_STOP: OnStop(); return true;
    case IDC_GEN_QUEUE: OnQueue(); return true;
    case IDC_GEN_TOGGLE_VIEW: OnToggleView(); return true;
    default: return false;
    }
}

// Also hides the texts when the page is in bar view.
void CGeneralPage::ShowLegendTexts()
{
    for (int id : kLegendTexts)
        ShowItem(id, m_iconView != 0);
}

void CGeneralPage::OnToggleView()
{
    m_iconView = m_iconView == 0 ? 1 : 0;
    // The cells must be read again: in icon view they hold only state bits, so the counters that
    // the bars need are gone.
    RefreshSessionStats();
    ShowLegendTexts();
    // The erase removes the legend's icons, which are painted on the page and, unlike its texts,
    // are no controls to hide.
    InvalidateRect(Window(), NULL, TRUE);
}

void CGeneralPage::ReportControlFailure(int code, const char* caption)
{
    char* text = NULL;
    // The system allocates the text, so it is freed below; for an unknown code text stays NULL and
    // an empty message is shown. Inserts are ignored because no arguments are passed for them.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                   (DWORD)code, LANG_USER_DEFAULT, (LPSTR)&text, 0, NULL);
    Message(text != NULL ? text : "", MB_ICONERROR | MB_OK, caption);
    if (text != NULL)
        LocalFree(text);
}

void CGeneralPage::OnGo()
{
    // Neither the light nor the buttons are touched here: the next tick's query shows the new
    // state.
    int code = svktControlNoStatus(NULL, EMQ_SERVICE_NAME, SVKT_START);
    if (code != 0)
        ReportControlFailure(code, "Can't start service");
}

void CGeneralPage::OnStop()
{
    int code = svktControlNoStatus(NULL, EMQ_SERVICE_NAME, SVKT_STOP);
    if (code != 0)
        ReportControlFailure(code, "Can't stop service");
}

void CGeneralPage::OnQueue()
{
    applet::SettingsKey key = applet::SettingsKey::OpenForReading();
    if (!key.IsOpen())
        return;
    std::string path;
    // An empty Path (the registration's default) is as good as none.
    if (!key.ReadString("Path", path, kQueuePathChars) || path.empty()) {
        Message("The 'Message Queue Path' was not specified", MB_ICONWARNING | MB_OK);
        return;
    }
    // Only a folder is opened: a Path naming a program or a document is not run.
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory test alone would accept a path
    // that does not exist.
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder || (INT_PTR)ShellExecuteA(NULL, "open", path.c_str(), NULL, NULL, SW_SHOWNORMAL) <= 32)
        Message("Can't open the Message Queue directory", MB_ICONWARNING | MB_OK);
}

BOOL CGeneralPage::OnApply()
{
    // Only a round in which some page had changes asks the agent to re-read its settings. The
    // request goes out after the round (OnSheetApplied), once every page has written.
    if (IsWindowEnabled(GetDlgItem(SheetWindow(), dlg::kApplyButtonId)))
        m_reconfigureDue = true;
    return TRUE;
}

void CGeneralPage::OnSheetApplied(bool, bool)
{
    // Both arguments are ignored; m_reconfigureDue alone decides. If the posted message is handled
    // inside a running tick it sends nothing, and the end of that tick does.
    if (!SendDueReconfigure() && m_reconfigureDue)
        PostMessageA(Window(), kSendReconfigureMessage, 0, 0);
}

bool CGeneralPage::SendDueReconfigure()
{
    // COM refuses an outgoing call made while another process's SendMessage is being handled,
    // or from inside a tick's own call to the monitor (RPC_E_CANTCALLOUT_ININPUTSYNCCALL): such
    // a request waits for the message loop, the end of the tick, or the page's end.
    if (!m_reconfigureDue || m_inTimer || InSendMessage())
        return false;
    // Cleared before the call, since the call may pump messages: a nested attempt must find
    // nothing due, or the request would go out twice.
    m_reconfigureDue = false;
    m_monitor.Reconfigure();
    return true;
}

INT_PTR CGeneralPage::OnMessage(UINT message, WPARAM, LPARAM, bool& handled)
{
    if (message != kSendReconfigureMessage)
        return 0;
    handled = true;
    SendDueReconfigure();
    return TRUE;
}

void CGeneralPage::OnDestroy()
{
    // The order matters: no more ticks, then the last request while the monitor link is still
    // held, then the link's release before COM is left, as interface pointers cannot be used after
    // CoUninitialize.
    KillTimer(Window(), IDT_GEN_POLL);
    // An OK whose request could not go out at once: the sheet closes before its message came.
    SendDueReconfigure();
    m_monitor.Release();
    if (m_comEntered) {
        CoUninitialize();
        m_comEntered = false;
    }
    m_iconActive.Reset();
    m_iconComplete.Reset();
    m_iconDisabled.Reset();
    m_iconIdle.Reset();
    m_iconError.Reset();
    m_iconFailed.Reset();
}
