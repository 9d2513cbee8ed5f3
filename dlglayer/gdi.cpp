/*
 * Converts dialog units to pixels by passing them through MapDialogRect as one edge of a
 * rectangle.
 */
#include "dlglayer/gdi.h"

namespace dlg {

int DialogToPixelsX(HWND dialog, int units)
{
    RECT r = {units, 0, 0, 0};
    MapDialogRect(dialog, &r);
    return r.left;
}

int DialogToPixelsY(HWND dialog, int units)
{
    RECT r = {0, units, 0, 0};
    MapDialogRect(dialog, &r);
    return r.top;
}

}  // namespace dlg
