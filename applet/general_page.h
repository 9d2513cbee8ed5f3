// General page: the agent service's traffic light, Go/Stop/Queue, and the live grid of the
// agent's 64 session slots, refreshed once a second from the agent's monitor object.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "applet/general_cells.h"
#include "applet/monitor_link.h"
#include "dlglayer/gdi.h"
#include "dlglayer/property_page.h"

class CGeneralPage : public dlg::Page {
public:
    CGeneralPage();
    ~CGeneralPage() override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void OnSheetApplied(bool applyWasEnabled, bool refused) override;
    bool OnCommand(int id, int code) override;
    void OnTimer(UINT_PTR timerId) override;
    bool OnPaint() override;
    void OnDestroy() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void RefreshSessionStats();
    // Sends a due Reconfigure when a call can go out now; true when it went.
    bool SendDueReconfigure();
    void DrawServiceLight(HDC dc, int state);
    void DrawSessionGrid(HDC dc, bool all);
    void DrawBarCell(HDC dc, int x, int y, COLORREF colour, int size, int height);
    void DrawLegend(HDC dc);
    void OnGo();
    void OnStop();
    void OnQueue();
    void OnToggleView();
    void ShowLegendTexts();
    void ReportControlFailure(int code, const char* caption);
    HICON IconFor(int iconId) const;
    POINT GridOrigin() const;

    int m_iconView = 1;
    int m_serviceState = -1;
    int32_t m_shownCells[GENERAL_CELL_COUNT] = {};
    int32_t m_cells[GENERAL_CELL_COUNT] = {};
    MonitorLink m_monitor;
    dlg::OwnedIcon m_iconActive;
    dlg::OwnedIcon m_iconComplete;
    dlg::OwnedIcon m_iconDisabled;
    dlg::OwnedIcon m_iconIdle;
    dlg::OwnedIcon m_iconError;
    dlg::OwnedIcon m_iconFailed;
    bool m_comEntered = false;        // CoInitialize succeeded: CoUninitialize is ours to call
    bool m_reconfigureDue = false;    // an apply round asked for Reconfigure, sent after the round
    bool m_inTimer = false;           // a tick is running (an outgoing COM call may pump messages)
};
