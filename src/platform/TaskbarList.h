// SPDX-License-Identifier: MIT
// The shell's taskbar list, as far as a progress on a taskbar button needs it.
#pragma once

#include "platform/WinApi.h"

#include <cstdint>

namespace kov {

// The states of a button's progress, with the shell's values.
enum class TaskbarState : int {
    None = 0x0,    // no progress on the button
    Normal = 0x2,  // a value out of a total
};

class TaskbarList {
public:
    // Releases the shell's object; on the thread that made it.
    virtual ~TaskbarList() = default;
    // True when the shell took the call.
    virtual bool SetProgressState(HWND window, TaskbarState state) noexcept = 0;
    virtual bool SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) noexcept = 0;
};

}  // namespace kov
