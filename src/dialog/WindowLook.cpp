// SPDX-License-Identifier: MIT
#include "dialog/WindowLook.h"

namespace kov {

WindowLook::WindowLook(ThreadLook& services) noexcept : services_(services) {
    // Version 2 also scales the caption and frame, and the dialog when it
    // moves to another monitor; systems before Windows 10 1703 (and Wine)
    // refuse it.
    previousDpi_ = services_.SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (previousDpi_ == nullptr) {
        previousDpi_ = services_.SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
    if (const HANDLE context = services_.VisualStylesContext(); context != nullptr) {
        activated_ = services_.ActivateActCtx(context, &cookie_) != FALSE;
    }
}

WindowLook::~WindowLook() {
    if (activated_) services_.DeactivateActCtx(0, cookie_);
    if (previousDpi_ != nullptr) services_.SetThreadDpiAwarenessContext(previousDpi_);
}

}  // namespace kov
