// The General page's pure parts: what a session cell looks like, which traffic light shows a
// service state, which buttons a service state allows, and reading the monitor's status words.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <stdint.h>

#include "applet/resource.h"

enum {
    GENERAL_CELL_COUNT = 64,
    GENERAL_GRID_COLUMNS = 8,
    GENERAL_CELL_SIZE = 16,       // pixels, not scaled with the dialog units
    GENERAL_NO_DATA = -1,         // a cell for which no status word was obtained
};

// How one cell is drawn: the lamp in icon view, the bar's colour and height in bar view.
struct CellLook {
    int iconId;
    COLORREF barColour;
    int barHeight;
};

CellLook LookOfCell(int32_t value);

// The traffic light bitmap for a service state (0: no state obtained).
int LightBitmapForState(DWORD state);

struct ServiceButtons {
    bool go;
    bool stop;
};

// Go and Stop after a status query: queried is false when the query failed.
ServiceButtons ButtonsForStatus(bool queried, DWORD state, DWORD controlsAccepted);

// Fills the 64 cells from the monitor's SessionStats value: element i in storage order where
// the array has one, else GENERAL_NO_DATA; in icon view only the word's state bits are kept.
// Anything but a one-dimensional array of 4-byte integers gives no data. True when data was read.
bool CellsFromStats(const VARIANT& stats, bool iconView, int32_t cells[GENERAL_CELL_COUNT]);

// Top-left pixel of cell `index`, given the grid's top-left pixel (row-major, 8 per row).
POINT CellOrigin(POINT gridOrigin, int index);
