// SPDX-License-Identifier: MIT
// The calls on a live window from any thread: timers, sent and posted
// messages, the dialog's data slot.
#include "platform/dialoghost/DialogHost.h"

#include "platform/dialoghost/Window.h"
#include "platform/linux/MonotonicClock.h"

#include <utility>

namespace kov::dialoghost {

namespace {

std::uint64_t MsToNs(std::uint64_t ms) noexcept { return ms * 1000000u; }

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept {
    if (id == 0) return 0;
    // Windows' bounds for a period.
    if (periodMs < 10) periodMs = 10;
    if (periodMs > 0x7FFFFFFF) periodMs = 0x7FFFFFFF;
    return WithWindow(window, UINT_PTR{0}, [&](Window& w, HostLock&) -> UINT_PTR {
        Timer* timer = w.timers;
        while (timer != nullptr && timer->id != id) timer = timer->next;
        if (timer == nullptr) {
            timer = new (std::nothrow) Timer{id, 0, nullptr, 0, w.timers};
            if (timer == nullptr) return 0;
            w.timers = timer;
        }
        // Setting an existing timer again restarts it with the new period.
        timer->periodNs = MsToNs(periodMs);
        timer->routine = routine;
        timer->dueNs = MonotonicNs() + timer->periodNs;
        w.wake.Signal();
        return id;
    });
}

BOOL KillTimer(HWND window, UINT_PTR id) noexcept {
    return WithWindow(window, FALSE, [&](Window& w, HostLock&) {
        for (Timer** at = &w.timers; *at != nullptr; at = &(*at)->next) {
            if ((*at)->id == id) {
                Timer* timer = *at;
                *at = timer->next;
                delete timer;
                return TRUE;
            }
        }
        return FALSE;
    });
}

LRESULT SendItemMessage(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return WithWindow(window, LRESULT{0}, [&](Window& w, HostLock& lock) -> LRESULT {
        if (pthread_equal(w.thread, pthread_self())) return ServeControl(w, item, message, wParam, lParam);

        SendRequest request{item, message, wParam, lParam, 0, false, nullptr};
        if (w.sentTail != nullptr) {
            w.sentTail->next = &request;
        } else {
            w.sentHead = &request;
        }
        w.sentTail = &request;
        w.wake.Signal();
        // The window's loop, or its destruction, completes the request; w may be
        // gone by then and is not looked at again.
        while (!request.done) pthread_cond_wait(&g_sendDone, lock.get());
        return request.result;
    });
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return WithWindow(window, FALSE, [&](Window& w, HostLock&) {
        if (!w.Post(message, wParam, lParam)) return FALSE;
        w.wake.Signal();
        return TRUE;
    });
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept {
    if (index != DWLP_USER) return 0;
    return WithWindow(window, LONG_PTR{0}, [&](Window& w, HostLock&) { return std::exchange(w.userData, value); });
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) noexcept {
    if (index != DWLP_USER) return 0;
    return WithWindow(window, LONG_PTR{0}, [](Window& w, HostLock&) { return w.userData; });
}

}  // namespace kov::dialoghost
