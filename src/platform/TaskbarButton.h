// SPDX-License-Identifier: MIT
// One window's taskbar button showing a percent. Every call comes from the
// one thread that owns the button: COM is initialised there.
#pragma once

#include "KOVSysProgressHandler.h"
#include "platform/Services.h"
#include "platform/TaskbarList.h"

namespace kov {

// The message the shell sends a window once its button exists.
inline constexpr KOVSysWideChar kTaskbarButtonCreated[] = {'T', 'a', 's', 'k', 'b', 'a', 'r', 'B', 'u', 't', 't', 'o',
                                                     'n', 'C', 'r', 'e', 'a', 't', 'e', 'd', 0};

class TaskbarButton {
public:
    explicit TaskbarButton(ShellCalls& shell) noexcept : shell_(shell) {}
    ~TaskbarButton() { Close(); }
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // The window's button exists: COM and the shell's list are taken on the
    // first call, and the last percent is shown. Again after the shell
    // restarted, which sends the message anew. False when there is no list.
    bool Attach(HWND window) noexcept;
    // 0..100; nothing while it stands still or before Attach.
    void Show(int percent) noexcept;
    // The bar off the button, if it was ever put there.
    void Clear() noexcept;
    // Clear, release the list, and uninitialise COM if this initialised it.
    void Close() noexcept;

    bool live() const noexcept { return list_ != nullptr; }
    // The number of the shell's "TaskbarButtonCreated" message; 0 if none.
    UINT CreatedMessage() noexcept { return shell_.RegisterWindowMessageW(kTaskbarButtonCreated); }

private:
    ShellCalls& shell_;
    TaskbarList* list_ = nullptr;
    HWND window_ = nullptr;
    bool com_ = false;     // COM initialised by this button, on this thread
    bool tried_ = false;   // the list was asked for once; a failure is final
    bool shown_ = false;   // a value is on the button
    int percent_ = 0;      // the percent to show
    int sent_ = -1;        // the percent on the button
};

}  // namespace kov
