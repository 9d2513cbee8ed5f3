// The General page's line to the agent's monitor object: found by creating the class, else in
// the running object table, where the running agent publishes it. One reference is held until
// a call fails; the next use then looks for the object again.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "agent/com/mailmon.h"
#include "applet/general_cells.h"

class MonitorLink {
public:
    MonitorLink() = default;
    ~MonitorLink() { Release(); }
    MonitorLink(const MonitorLink&) = delete;
    MonitorLink& operator=(const MonitorLink&) = delete;

    // Connects when not connected; true when connected afterwards.
    bool Connect();
    bool IsConnected() const { return monitor_ != NULL; }
    // Connects if needed and reads SessionStats into the cells (GENERAL_NO_DATA where there
    // is none). A failed call drops the connection.
    void ReadCells(bool iconView, int32_t cells[GENERAL_CELL_COUNT]);
    // Connects if needed and asks the agent to re-read its settings; a failed call drops the
    // connection. The result of the call, or the failure to connect.
    HRESULT Reconfigure();
    void Release();

private:
    IMailMonitor* monitor_ = NULL;
};
