// SPDX-License-Identifier: MIT
// How the window's thread draws while a window runs on it: aware of each
// monitor's DPI, and with the version 6 common controls of the library's own
// manifest. The host's threads are never touched.
#pragma once

#include "platform/Services.h"
#include "platform/WinApi.h"

namespace kov {

// Set up on the window's thread before the control classes are registered,
// put back when it goes, after the window has closed. What the system
// refuses is left as it was: the window then looks older, nothing more.
class WindowLook {
public:
    explicit WindowLook(LookCalls& look) noexcept;
    ~WindowLook();
    WindowLook(const WindowLook&) = delete;
    WindowLook& operator=(const WindowLook&) = delete;

private:
    LookCalls& look_;
    DPI_AWARENESS_CONTEXT previousDpi_ = nullptr;  // null: left as it was
    ULONG_PTR cookie_ = 0;
    bool activated_ = false;
};

}  // namespace kov
