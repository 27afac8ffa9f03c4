// SPDX-License-Identifier: MIT
// What draws a window of the message-loop model: a window system behind it
// (X11 in the product), or nothing at all.
#pragma once

#include "platform/WinApi.h"

#include <cstddef>
#include <memory>

namespace kov::dialoghost {

enum class ControlKind { Other, Static, Edit, ProgressBar, Button };

// The template's view of a control; coordinates in dialog units.
struct SurfaceControl {
    WORD id;
    ControlKind kind;
    DWORD style;
    DWORD extendedStyle;
    short x, y, cx, cy;
    const WCHAR* text;
    std::size_t length;
    int position;  // progress bars: 0..100
};

struct SurfaceWindow {
    const WCHAR* caption;
    std::size_t captionLength;
    DWORD style;
    short cx, cy;        // dialog units
    WORD pointSize;      // 0 without DS_SETFONT
    const WCHAR* typeface;
    std::size_t typefaceLength;
    const SurfaceControl* controls;
    std::size_t controlCount;
};

// A message the window system has for the window (close, keys), delivered
// like a posted one.
struct SurfaceInput {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every call comes from the window's own thread.
class Surface {
public:
    virtual ~Surface() = default;  // takes the window off the screen

    // Maps the window, drawn, after WM_INITDIALOG.
    virtual void Show() noexcept = 0;
    // Raises the window and asks for the input focus.
    virtual void Activate() noexcept = 0;
    // A control's text or position has changed; called under the host's lock,
    // so it only copies. Paint draws the copies, without the lock.
    virtual void ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept = 0;
    virtual void Paint() noexcept = 0;

    // What the loop waits on besides its own wake; -1 for nothing.
    virtual int Descriptor() const noexcept = 0;
    // Handles the window system's events; true with the next message for the
    // window. `readable` says that the descriptor was ready in the last wait.
    virtual bool NextInput(bool readable, SurfaceInput& input) noexcept = 0;
};

// Makes the surface of a new window, or null when there can be none: then
// the modal call fails with no window at all.
using SurfaceFactory = std::unique_ptr<Surface> (*)(const SurfaceWindow& window) noexcept;

}  // namespace kov::dialoghost
