// SPDX-License-Identifier: MIT
// The progress window's bar on its taskbar button. The button is the
// window's thread's alone; the updater only posts it the bar's percents,
// and only once the shell has said that the button exists.
#pragma once

#include "dialog/ProgressWindow.h"

namespace kov {

// Updater: the bar now stands at percent.
void BarPercentChanged(DialogParams& params, std::uint32_t percent) noexcept;

// Window's thread, from the dialog procedure.
void TaskbarOnInit(DialogParams& params) noexcept;
// True when message was the window's taskbar business.
bool TaskbarOnMessage(HWND window, UINT message, WPARAM wParam) noexcept;
void TaskbarOnDestroy(HWND window) noexcept;

}  // namespace kov
