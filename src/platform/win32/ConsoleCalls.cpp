// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include <windows.h>

namespace kov {

// Finds the process's console window, giving null when there is none or it is hidden.
HWND ConsoleCalls::VisibleConsoleWindow() noexcept {
    HWND console = ::GetConsoleWindow();
    return console != nullptr && ::IsWindowVisible(console) ? console : nullptr;
}

}  // namespace kov
