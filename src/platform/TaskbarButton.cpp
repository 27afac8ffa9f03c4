// SPDX-License-Identifier: MIT
#include "platform/TaskbarButton.h"

#include <algorithm>

namespace kov {

// Sends a window's button a percent only when it differs from the last one the shell took. Show
// may come before Attach: the value waits in percent_ until there is a list and a window. Close
// takes it all back in order, the bar, the list, then COM, and no later Attach gets a new list.
bool TaskbarButton::Attach(HWND window) noexcept {
    if (!tried_) {
        tried_ = true;
        com_ = shell_.InitializeCom();
        if (com_) list_ = shell_.CreateTaskbarList();
    }
    if (list_ == nullptr) return false;
    window_ = window;
    // A new button, or the old one on a restarted shell, shows nothing yet.
    shown_ = false;
    sent_ = -1;
    Show(percent_);
    return true;
}

void TaskbarButton::Show(int percent) noexcept {
    percent_ = std::clamp(percent, 0, 100);
    if (list_ == nullptr || percent_ == sent_) return;
    if (!shown_) list_->SetProgressState(window_, TaskbarState::Normal);
    shown_ = true;
    // A refused value leaves sent_ alone, so the next Show tries again even with the same percent.
    if (list_->SetProgressValue(window_, static_cast<std::uint64_t>(percent_), 100)) sent_ = percent_;
}

void TaskbarButton::Clear() noexcept {
    if (list_ == nullptr || !shown_) return;
    list_->SetProgressState(window_, TaskbarState::None);
    shown_ = false;
    sent_ = -1;
}

void TaskbarButton::Close() noexcept {
    Clear();
    delete list_;
    list_ = nullptr;
    if (com_) shell_.UninitializeCom();
    com_ = false;
}

}  // namespace kov
