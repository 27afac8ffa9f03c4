// SPDX-License-Identifier: MIT
#include "dialog/WindowLook.h"

namespace kov {

WindowLook::WindowLook(LookCalls& look) noexcept : look_(look) {
    // Version 2 also scales the caption and frame, and the dialog when it
    // moves to another monitor; systems before Windows 10 1703 (and Wine)
    // refuse it.
    previousDpi_ = look_.SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (previousDpi_ == nullptr) {
        previousDpi_ = look_.SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
    if (const HANDLE context = look_.VisualStylesContext(); context != nullptr) {
        activated_ = look_.ActivateActCtx(context, &cookie_) != FALSE;
    }
}

WindowLook::~WindowLook() {
    if (activated_) look_.DeactivateActCtx(0, cookie_);
    if (previousDpi_ != nullptr) look_.SetThreadDpiAwarenessContext(previousDpi_);
}

}  // namespace kov
