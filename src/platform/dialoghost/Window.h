// SPDX-License-Identifier: MIT
// The dialog host's model of a window: its controls, its queues of posted
// and sent messages, its timers, and the registry of live windows that
// every call on a handle goes through.
#pragma once

#include "platform/WinApi.h"
#include "platform/dialoghost/HandleList.h"
#include "platform/dialoghost/HostLock.h"
#include "platform/dialoghost/Surface.h"
#include "platform/dialoghost/Text.h"
#include "platform/dialoghost/WakeDescriptor.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kov::dialoghost {

struct Control {
    WORD id = 0;
    DWORD style = 0;
    DWORD extendedStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    Text className;
    Text text;
    ControlKind kind = ControlKind::Other;
    int position = 0;
    int low = 0;  // the progress bar's default range
    int high = 100;
    bool changed = false;  // since the surface last had it
};

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Posted* next;
};

// Lives on the sender's stack; the sender waits until done is set.
struct SendRequest {
    int item;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    bool done;
    SendRequest* next;
};

struct Timer {
    UINT_PTR id;
    std::uint64_t periodNs;
    TIMERPROC routine;
    std::uint64_t dueNs;
    Timer* next;
};

struct Window {
    std::uintptr_t handle = 0;
    pthread_t thread{};
    DWORD style = 0;
    short cx = 0, cy = 0;
    WORD pointSize = 0;
    Text caption;
    Text typeface;
    std::unique_ptr<Control[]> controls;
    std::size_t controlCount = 0;
    std::unique_ptr<Surface> surface;
    bool controlsChanged = false;
    bool foregroundWanted = false;

    Posted* postedHead = nullptr;
    Posted* postedTail = nullptr;
    SendRequest* sentHead = nullptr;
    SendRequest* sentTail = nullptr;
    Timer* timers = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    LONG_PTR userData = 0;  // DWLP_USER

    WakeDescriptor wake;  // the loop's wait: a message, a timer change or the end
    Window* next = nullptr;  // in the registry

    Window() noexcept = default;
    ~Window() {
        while (postedHead != nullptr) {
            Posted* p = postedHead;
            postedHead = p->next;
            delete p;
        }
        while (timers != nullptr) {
            Timer* t = timers;
            timers = t->next;
            delete t;
        }
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND hwnd() const noexcept { return reinterpret_cast<HWND>(handle); }

    Control* FindControl(int id) noexcept {
        for (std::size_t i = 0; i < controlCount; ++i) {
            if (controls[i].id == id) return &controls[i];
        }
        return nullptr;
    }

    // Queues a posted message behind the others; false when there is no room.
    bool Post(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        auto* posted = new (std::nothrow) Posted{message, wParam, lParam, nullptr};
        if (posted == nullptr) return false;
        if (postedTail != nullptr) {
            postedTail->next = posted;
        } else {
            postedHead = posted;
        }
        postedTail = posted;
        return true;
    }
};

// Guards the registry and everything in every window.
extern pthread_mutex_t g_windowsLock;
// Signalled whenever a send request is done; senders wait on it without a timeout.
extern pthread_cond_t g_sendDone;
// The live windows, newest first; under g_windowsLock.
extern Window* g_windows;

// Under g_windowsLock.
inline Window* FindWindow(HWND window) noexcept {
    return FindByHandle(g_windows, reinterpret_cast<std::uintptr_t>(window));
}

// The one lookup of every call on a window: under g_windowsLock,
// `body(window, lock)` on the live window, or `failed` when the handle isn't one.
template <class Result, class Body>
Result WithWindow(HWND window, Result failed, Body&& body) {
    HostLock lock(g_windowsLock);
    Window* w = FindWindow(window);
    if (w == nullptr) return failed;
    return body(*w, lock);
}

// A control's own handling of a message, on the window's thread; under
// g_windowsLock. 0 for a control that isn't there.
LRESULT ServeControl(Window& window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace kov::dialoghost
