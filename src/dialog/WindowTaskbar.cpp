// SPDX-License-Identifier: MIT
#include "dialog/WindowTaskbar.h"

namespace kov {

namespace {

// Registered messages are numbered from 0xC000 on.
constexpr UINT kFirstRegisteredMessage = 0xC000;

}  // namespace

void BarPercentChanged(DialogParams& params, std::uint32_t percent) noexcept {
    // Stored before the look at taskbarLive, which the window sets before it
    // reads the percent: one of the two sees the other's store.
    params.barPercent.store(percent);
    if (params.window != nullptr && params.taskbarLive.load()) {
        params.windows->PostMessageW(params.window, WM_BAR_PERCENT, percent, 0);
    }
}

void TaskbarOnInit(DialogParams& params) noexcept {
    if (params.taskbar == nullptr) return;
    params.buttonCreated = params.taskbar->CreatedMessage();
}

bool TaskbarOnMessage(HWND window, UINT message, WPARAM wParam) noexcept {
    if (message != WM_BAR_PERCENT && message < kFirstRegisteredMessage) return false;
    DialogParams* params = ParamsOf(window);
    if (params == nullptr || params->taskbar == nullptr) return false;
    if (message == WM_BAR_PERCENT) {
        params->taskbar->Show(static_cast<int>(wParam));
        return true;
    }
    if (params->buttonCreated == 0 || message != params->buttonCreated) return false;
    params->taskbarLive.store(true);
    params->taskbar->Show(static_cast<int>(params->barPercent.load()));
    if (!params->taskbar->Attach(window)) params->taskbarLive.store(false);
    return true;
}

void TaskbarOnDestroy(HWND window) noexcept {
    DialogParams* params = ParamsOf(window);
    if (params == nullptr || params->taskbar == nullptr) return;
    params->taskbarLive.store(false);
    params->taskbar->Clear();
}

}  // namespace kov
