// Small owners of GDI resources: each gives back what it took when it goes out of scope.
#pragma once

#include <windows.h>

namespace dlg {

// BeginPaint/EndPaint of a window's WM_PAINT.
class PaintDC {
public:
    explicit PaintDC(HWND window) : window_(window) { dc_ = BeginPaint(window, &paint_); }
    ~PaintDC() { EndPaint(window_, &paint_); }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HDC Handle() const { return dc_; }
    const PAINTSTRUCT& Paint() const { return paint_; }

private:
    HWND window_;
    PAINTSTRUCT paint_;
    HDC dc_;
};

// GetDC/ReleaseDC of a window's client area, for drawing outside WM_PAINT.
class ClientDC {
public:
    explicit ClientDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~ClientDC()
    {
        if (dc_ != NULL)
            ReleaseDC(window_, dc_);
    }
    ClientDC(const ClientDC&) = delete;
    ClientDC& operator=(const ClientDC&) = delete;
    HDC Handle() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// A memory device context compatible with another one.
class MemoryDC {
public:
    explicit MemoryDC(HDC compatibleWith) : dc_(CreateCompatibleDC(compatibleWith)) {}
    ~MemoryDC()
    {
        if (dc_ != NULL)
            DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC Handle() const { return dc_; }

private:
    HDC dc_;
};

// Selects an object into a DC and selects the previous one back at the end.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(object != NULL ? SelectObject(dc, object) : NULL) {}
    ~SelectGuard()
    {
        if (old_ != NULL)
            SelectObject(dc_, old_);
    }
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// An owned GDI object (brush, bitmap, pen, font), deleted at the end. Destroy it after every
// SelectGuard that selected it (declare it first).
template <typename Handle>
class GdiObject {
public:
    explicit GdiObject(Handle handle = NULL) : handle_(handle) {}
    ~GdiObject() { Reset(); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != NULL; }
    void Reset(Handle handle = NULL)
    {
        if (handle_ != NULL)
            DeleteObject(handle_);
        handle_ = handle;
    }

private:
    Handle handle_;
};

// An owned icon (from LoadIconSized), destroyed at the end.
class OwnedIcon {
public:
    explicit OwnedIcon(HICON icon = NULL) : icon_(icon) {}
    ~OwnedIcon() { Reset(); }
    OwnedIcon(const OwnedIcon&) = delete;
    OwnedIcon& operator=(const OwnedIcon&) = delete;
    HICON Get() const { return icon_; }
    void Reset(HICON icon = NULL)
    {
        if (icon_ != NULL)
            DestroyIcon(icon_);
        icon_ = icon;
    }

private:
    HICON icon_;
};

// Dialog units of a dialog window to its client pixels (MapDialogRect), each axis on its own.
int DialogToPixelsX(HWND dialog, int units);
int DialogToPixelsY(HWND dialog, int units);

}  // namespace dlg
