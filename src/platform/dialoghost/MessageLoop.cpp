// SPDX-License-Identifier: MIT
// The dialog host's modal loop: a window made from its template, its queues
// served in Windows' order, its timers, and its surface's share, until
// EndDialog.
#include "platform/dialoghost/DialogHost.h"

#include "platform/dialoghost/TemplateReader.h"
#include "platform/dialoghost/Window.h"
#include "platform/linux/MonotonicClock.h"

#include <poll.h>

#include <atomic>
#include <memory>
#include <new>

namespace kov::dialoghost {

pthread_mutex_t g_windowsLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_sendDone = PTHREAD_COND_INITIALIZER;
Window* g_windows = nullptr;

namespace {

std::atomic<SurfaceFactory>& Chosen() noexcept {
    static std::atomic<SurfaceFactory> chosen{PlatformSurfaces()};
    return chosen;
}

SurfaceWindow Describe(const Window& window, std::unique_ptr<SurfaceControl[]>& controls) noexcept {
    SurfaceWindow view{window.caption.data(), window.caption.length(), window.style, window.cx, window.cy,
                       window.pointSize, window.typeface.data(), window.typeface.length(), nullptr, 0};
    if (window.controlCount == 0) return view;
    controls.reset(new (std::nothrow) SurfaceControl[window.controlCount]);
    if (!controls) return view;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        const Control& c = window.controls[i];
        controls[i] = {c.id, c.kind, c.style, c.extendedStyle, c.x, c.y, c.cx, c.cy,
                       c.text.data(), c.text.length(), c.position};
    }
    view.controls = controls.get();
    view.controlCount = window.controlCount;
    return view;
}

// Hands the surface what changed and reads its input, on the window's thread;
// drawing and the window system's calls go without g_windowsLock. True when it had
// a message, now queued as posted.
bool ServeSurface(Window& window, bool& readable, HostLock& lock) noexcept {
    Surface& surface = *window.surface;
    const bool paint = window.controlsChanged;
    if (paint) {
        for (std::size_t i = 0; i < window.controlCount; ++i) {
            Control& c = window.controls[i];
            if (!c.changed) continue;
            surface.ControlChanged(i, c.text.data(), c.text.length(), c.position);
            c.changed = false;
        }
        window.controlsChanged = false;
    }
    const bool activate = window.foregroundWanted;
    window.foregroundWanted = false;

    lock.Unlock();
    if (paint) surface.Paint();
    if (activate) surface.Activate();
    SurfaceInput input{};
    const bool got = surface.NextInput(readable, input);
    if (!got) readable = false;
    lock.Relock();
    if (!got) return false;
    window.Post(input.message, input.wParam, input.lParam);  // dropped when full, as a full queue drops it
    return true;
}

// Waits for the wake descriptor, the surface's, or the deadline (0: none).
// Called with g_windowsLock held, which it gives up meanwhile.
void Wait(Window& window, std::uint64_t deadlineNs, bool& readable, HostLock& lock) noexcept {
    pollfd fds[2] = {{window.wake.fd(), POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (window.surface) {
        fds[1].fd = window.surface->Descriptor();
        if (fds[1].fd >= 0) count = 2;
    }
    timespec timeout{};
    const timespec* until = nullptr;
    if (deadlineNs != 0) {
        const std::uint64_t now = MonotonicNs();
        timeout = AsTimespec(deadlineNs > now ? deadlineNs - now : 0);
        until = &timeout;
    }
    lock.Unlock();
    if (ppoll(fds, count, until, nullptr) > 0 && count == 2 && fds[1].revents != 0) readable = true;
    window.wake.Drain();
    lock.Relock();
}

// Runs until EndDialog: sent messages first, then posted ones, then due timers,
// as a Windows thread's queue orders them; then the surface's share. Called
// with g_windowsLock held.
void Pump(Window& window, DLGPROC procedure, HostLock& lock) noexcept {
    const HWND hwnd = window.hwnd();
    bool readable = false;  // the surface's descriptor, in the last wait
    for (;;) {
        if (window.ended) return;

        if (SendRequest* request = window.sentHead) {
            window.sentHead = request->next;
            if (window.sentHead == nullptr) window.sentTail = nullptr;
            request->result = ServeControl(window, request->item, request->message, request->wParam, request->lParam);
            request->done = true;
            pthread_cond_broadcast(&g_sendDone);
            continue;
        }

        if (Posted* posted = window.postedHead) {
            window.postedHead = posted->next;
            if (window.postedHead == nullptr) window.postedTail = nullptr;
            const Posted message = *posted;
            delete posted;
            lock.Unlock();
            procedure(hwnd, message.message, message.wParam, message.lParam);
            lock.Relock();
            continue;
        }

        Timer* earliest = nullptr;
        for (Timer* t = window.timers; t != nullptr; t = t->next) {
            if (earliest == nullptr || t->dueNs < earliest->dueNs) earliest = t;
        }
        const std::uint64_t now = MonotonicNs();
        if (earliest != nullptr && earliest->dueNs <= now) {
            // Missed periods are not made up, as with Windows' timers.
            earliest->dueNs = now + earliest->periodNs;
            const UINT_PTR id = earliest->id;
            const TIMERPROC routine = earliest->routine;
            lock.Unlock();
            if (routine != nullptr) {
                routine(hwnd, WM_TIMER, id, static_cast<DWORD>(now / 1000000u));
            } else {
                procedure(hwnd, WM_TIMER, id, 0);
            }
            lock.Relock();
            continue;
        }

        if (window.surface && ServeSurface(window, readable, lock)) continue;
        // Anything that came while the surface had the lock has signalled the wake.
        Wait(window, earliest != nullptr ? earliest->dueNs : 0, readable, lock);
    }
}

}  // namespace
void UseSurfaces(SurfaceFactory surfaces) noexcept { Chosen().store(surfaces); }
SurfaceFactory SurfacesInUse() noexcept { return Chosen().load(); }

std::uintptr_t NewHandleValue() noexcept {
    // Multiples of 4 from 0x10000, like Windows' handles; never 0, never reused.
    static std::atomic<std::uintptr_t> next{0x10000};
    return next.fetch_add(4, std::memory_order_relaxed);
}

BOOL InitCommonControls(const INITCOMMONCONTROLSEX* classes) noexcept {
    return classes != nullptr && classes->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

INT_PTR RunModal(LPCDLGTEMPLATEW dialogTemplate, DLGPROC procedure, LPARAM initParam,
                 SurfaceFactory surfaces) noexcept {
    if (dialogTemplate == nullptr || procedure == nullptr) return -1;
    if (reinterpret_cast<std::uintptr_t>(dialogTemplate) % 4 != 0) return -1;
    std::unique_ptr<Window> window(new (std::nothrow) Window);
    if (!window || !window->wake.Valid()) return -1;
    if (!ReadTemplate(dialogTemplate, *window)) return -1;
    window->thread = pthread_self();
    if (surfaces != nullptr) {
        // Not registered yet: nobody else can see the window while it is described.
        std::unique_ptr<SurfaceControl[]> controls;
        const SurfaceWindow view = Describe(*window, controls);
        if (window->controlCount != 0 && !controls) return -1;
        window->surface = surfaces(view);
        if (!window->surface) return -1;
    }

    HWND hwnd = nullptr;
    {
        HostLock lock(g_windowsLock);
        window->handle = NewHandleValue();
        window->next = g_windows;
        g_windows = window.get();
        hwnd = window->hwnd();
    }

    procedure(hwnd, WM_INITDIALOG, 0, initParam);
    HostLock lock(g_windowsLock);
    // As with Windows, a dialog ended in WM_INITDIALOG is never shown.
    if (window->surface && !window->ended) {
        lock.Unlock();
        window->surface->Show();
        lock.Relock();
    }
    Pump(*window, procedure, lock);
    lock.Unlock();
    procedure(hwnd, WM_DESTROY, 0, 0);
    lock.Relock();

    Unlink(g_windows, window.get());
    // Whoever still waits on this window gets 0; their requests are their own.
    for (SendRequest* request = window->sentHead; request != nullptr;) {
        SendRequest* next = request->next;
        request->result = 0;
        request->done = true;
        request = next;
    }
    window->sentHead = window->sentTail = nullptr;
    pthread_cond_broadcast(&g_sendDone);
    const INT_PTR result = window->result;
    lock.Unlock();
    window->surface.reset();  // off the screen before the modal call returns
    return result;
}

BOOL EndModal(HWND window, INT_PTR result) noexcept {
    return WithWindow(window, FALSE, [&](Window& w, HostLock&) {
        w.ended = true;
        w.result = result;
        w.wake.Signal();
        return TRUE;
    });
}

BOOL IsWindow(HWND window) noexcept {
    return WithWindow(window, FALSE, [](Window&, HostLock&) { return TRUE; });
}

BOOL SetForeground(HWND window) noexcept {
    return WithWindow(window, FALSE, [](Window& w, HostLock&) {
        w.foregroundWanted = true;
        w.wake.Signal();
        return TRUE;
    });
}

}  // namespace kov::dialoghost
