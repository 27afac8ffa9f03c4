// SPDX-License-Identifier: MIT
#include "support/DialogHostProbe.h"

#include "platform/dialoghost/Window.h"

#include <utility>

namespace kov::dialoghost {

// The lock is released on return, so the window may be gone by the time the handle is used;
// ReadWindow and ReadControl then return false.
HWND FindWindowByCaption(const WCHAR* caption) noexcept {
    if (caption == nullptr) return nullptr;
    HostLock lock(g_windowsLock);
    // The registry holds the newest first; the oldest match is the one wanted.
    HWND found = nullptr;
    // There is no early exit, so a later match replaces an earlier one: for A2, B, A1 a search for
    // A ends with A1.
    for (Window* w = g_windows; w != nullptr; w = w->next) {
        if (w->caption.Equals(caption)) found = w->hwnd();
    }
    return found;
}

std::vector<HWND> LiveWindows() {
    std::vector<HWND> windows;
    HostLock lock(g_windowsLock);
    // Inserting at the front turns the registry's order round, so the result runs from oldest to
    // newest.
    for (Window* w = g_windows; w != nullptr; w = w->next) windows.insert(windows.begin(), w->hwnd());
    return windows;
}

namespace {

// Copies the values out while the caller holds the host's lock, so the result can be read after it
// is released.
ControlState Snapshot(const Control& control) {
    ControlState state;
    state.id = control.id;
    state.className = control.className.ToString();
    state.text = control.text.ToString();
    state.style = control.style;
    state.extendedStyle = control.extendedStyle;
    state.isProgressBar = control.kind == ControlKind::ProgressBar;
    state.position = control.position;
    state.x = control.x;
    state.y = control.y;
    state.cx = control.cx;
    state.cy = control.cy;
    return state;
}

}  // namespace

bool ReadWindow(HWND window, WindowState& out) {
    return WithWindow(window, false, [&](Window& w, HostLock&) {
        // Filled in a local first and moved at the end, so out is untouched unless the whole read
        // succeeds.
        WindowState state;
        state.caption = w.caption.ToString();
        state.style = w.style;
        state.cx = w.cx;
        state.cy = w.cy;
        state.pointSize = w.pointSize;
        state.typeface = w.typeface.ToString();
        for (std::size_t i = 0; i < w.controlCount; ++i) state.controls.push_back(Snapshot(w.controls[i]));
        out = std::move(state);
        return true;
    });
}

bool ReadControl(HWND window, int id, ControlState& out) {
    return WithWindow(window, false, [&](Window& w, HostLock&) {
        const Control* control = w.FindControl(id);
        if (control == nullptr) return false;
        out = Snapshot(*control);
        return true;
    });
}

}  // namespace kov::dialoghost
