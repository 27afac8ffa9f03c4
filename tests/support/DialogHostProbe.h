// SPDX-License-Identifier: MIT
// Reads the dialog host's windows for tests: what a window and its controls
// hold now, found by caption. Linked into the tests only.
#pragma once

#include "platform/WinApi.h"

#include <string>
#include <vector>

namespace kov::dialoghost {

struct ControlState {
    int id = 0;
    std::u16string className;
    std::u16string text;
    DWORD style = 0;
    DWORD extendedStyle = 0;
    bool isProgressBar = false;
    int position = 0;  // progress bars only
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct WindowState {
    std::u16string caption;
    DWORD style = 0;
    short cx = 0, cy = 0;  // dialog units
    WORD pointSize = 0;
    std::u16string typeface;
    std::vector<ControlState> controls;  // in template order
};

// The first live window with this caption, or null.
HWND FindWindowByCaption(const WCHAR* caption) noexcept;
std::vector<HWND> LiveWindows();
// False when the window (or the control) isn't there.
bool ReadWindow(HWND window, WindowState& out);
bool ReadControl(HWND window, int id, ControlState& out);

}  // namespace kov::dialoghost
