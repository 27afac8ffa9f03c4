// SPDX-License-Identifier: MIT
// The progress window: renderer, dialog procedure and updater thread.
#pragma once

#include "dialog/ProgressDialog.h"
#include "handler/ProgressHandler.h"
#include "platform/TaskbarButton.h"
#include "platform/WinApi.h"

#include <atomic>
#include <cstdint>

namespace kov {

inline constexpr UINT_PTR TIMER_POLL = 1;
inline constexpr UINT kTimerPeriodMs = 100;
inline constexpr DWORD kUpdaterPeriodMs = 3;
inline constexpr std::size_t kTextUnits = 512;
// Posted by the updater as its last act: the window closes then, not at the next tick.
inline constexpr UINT WM_UPDATER_ENDED = WM_APP + 1;
// Posted by the updater with a new percent of the bar (wParam) once the taskbar button shows it.
inline constexpr UINT WM_BAR_PERCENT = WM_APP + 2;

// Handed from DoModal to the dialog procedure, which keeps it in the
// window's DWLP_USER slot, and from there to the updater. One per window.
struct DialogParams {
    HWND window;                     // set by WM_INITDIALOG
    ProgressHandler* handler;
    LPTHREAD_START_ROUTINE updater;
    WindowCalls* windows;            // the window's calls, for the procedure and the updater
    ThreadCalls* threads;            // the updater's thread
    HANDLE updaterThread = nullptr;  // the running updater; touched on the window's thread only
    std::atomic<bool> updaterEnded{false};  // set by the updater just before it posts WM_UPDATER_ENDED
    // The window's taskbar button (dialog/WindowTaskbar.h).
    TaskbarButton* taskbar = nullptr;        // touched on the window's thread only
    UINT buttonCreated = 0;                  // the shell's message that the button exists
    std::atomic<bool> taskbarLive{false};    // the button shows the bar: the updater posts its percents
    std::atomic<std::uint32_t> barPercent{0};  // the bar's percent, as the updater last set it
};

// The params of a window that a modal run on this thread shows, from
// WM_INITDIALOG on; null for any other window.
DialogParams* ParamsOf(HWND window) noexcept;

void DialogRenderer(std::int32_t state, std::uint32_t value, void* data) noexcept;
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD WINAPI DialogUpdater(LPVOID params);

// The status line for a percent, total and index, as the updater writes it.
void FormatStatus(WideChar* buffer, std::size_t capacity, std::uint32_t percent, std::uint32_t total,
                  std::uint32_t index) noexcept;

// The dialog of the handler that holds the window display (null when none), for tests.
ProgressDialog* CurrentDialog() noexcept;

}  // namespace kov
