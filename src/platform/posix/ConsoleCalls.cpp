// SPDX-License-Identifier: MIT
#include "platform/Services.h"

namespace kov {

// No console window here: a terminal's own indicator is the one there is.
HWND ConsoleCalls::VisibleConsoleWindow() noexcept { return nullptr; }

}  // namespace kov
