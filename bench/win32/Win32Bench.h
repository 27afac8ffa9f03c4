// SPDX-License-Identifier: MIT
// What the Windows window programs share: the clock, the CPU time, the wait for a
// dialog to show, and the holds that spread the stop over the 100 ms timer.
#pragma once

#include <windows.h>

namespace kovbench {

// The performance counter, in milliseconds.
inline double NowMs() {
    static const double perMs = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perMs;
}

// The process's CPU time so far, user and kernel, in milliseconds.
inline double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Bounds a wait for a window that must come or go.
inline constexpr double kGiveUpMs = 10000;

// The dialog with this caption once it is visible, polled from `since`; null
// if it isn't within kGiveUpMs.
inline HWND WaitVisible(const wchar_t* caption, double since) {
    for (;;) {
        const HWND window = ::FindWindowW(L"#32770", caption);
        if (window != nullptr && ::IsWindowVisible(window)) return window;
        if (NowMs() - since > kGiveUpMs) return nullptr;
        ::SwitchToThread();
    }
}

// How long cycle i holds its window open before the stop: 5 to 114 ms.
constexpr int HoldMs(int cycle) { return 5 + (cycle * 37) % 110; }

}  // namespace kovbench
