// SPDX-License-Identifier: MIT
// The tests' own connection to the X server, through the system's Xlib: finds
// the library's windows, reads their properties and pixels back, and sends
// them what a window manager or a user would.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kovtest {

struct Rect {
    int left, top, width, height;
};

class XClient {
public:
    XClient();  // on $DISPLAY; Ok() is false without a server
    explicit XClient(const char* displayName);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    Atom Intern(const char* name) const;

    // This process's top-level windows (by _NET_WM_PID), bottom to top.
    std::vector<Window> OwnWindows() const;
    // The first of them that is mapped and has this UTF-8 _NET_WM_NAME; 0 if
    // none comes within the patience.
    Window WaitForWindow(const std::string& name) const;
    // True once none of this process's windows is left; false if one stays.
    bool WaitUntilNoWindows() const;
    bool Exists(Window window) const;

    // A property's bytes (8-bit) or values (32-bit, one per long); its type in *type.
    std::string Property8(Window window, const char* name, Atom* type = nullptr) const;
    std::vector<long> Property32(Window window, const char* name, Atom* type = nullptr) const;
    Rect Geometry(Window window) const;  // position relative to the root

    // The pixels of a rectangle of the window, row by row; empty on failure.
    std::vector<std::uint32_t> Pixels(Window window, const Rect& rect) const;
    // Waits until two reads of the rectangle 50 ms apart agree; returns the last.
    std::vector<std::uint32_t> SettledPixels(Window window, const Rect& rect) const;

    void SendDeleteWindow(Window window) const;
    void SendKey(Window window, KeySym key) const;

    // X errors this connection had (a window that went away while read).
    int Errors() const;

private:
    Display* display_ = nullptr;
};

// Windows' rounding of a * b / c, for positive numbers.
inline int RoundedMulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

// Dialog base units of the sans-serif face of this many pixels, measured
// through Xft as Windows measures its dialog font.
struct BaseUnits {
    int x = 0, y = 0;
};
BaseUnits XftBaseUnits(Display* display, int pixelSize);

}  // namespace kovtest
