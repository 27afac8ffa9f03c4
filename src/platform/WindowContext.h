// SPDX-License-Identifier: MIT
// What a window's presenter takes from the handler whose window it shows:
// the environment as the host had it at Create, the handler's cut, and the
// event that Delete signals (so that a wait of the presenter's own, such as
// its connect, ends at once rather than at the cut). The
// dialog's renderer sets it on the window's thread for the time of its
// window; the modal call and the presenter it makes run on that thread.
#pragma once

#include "platform/ConnectionCut.h"
#include "platform/Environment.h"
#include "platform/WakeEvent.h"

namespace kov {

struct WindowContext {
    const Environment* environment = nullptr;
    ConnectionCut* cut = nullptr;
    const WakeEvent* deleting = nullptr;  // signalled by Delete, and never reset
};

// The context of the calling thread's window; null outside one.
const WindowContext* CurrentWindowContext() noexcept;

// The context's environment; for a window opened outside a handler's
// renderer (a test's own modal call), what the calling thread reads now,
// kept in `fallback`.
const Environment& WindowEnvironment(Environment& fallback) noexcept;
// The context's cut; null outside a handler's window.
ConnectionCut* WindowCut() noexcept;
// The handler's Delete event; null outside a handler's window.
const WakeEvent* WindowDeleting() noexcept;

class WindowContextScope {
public:
    explicit WindowContextScope(const WindowContext& context) noexcept;
    ~WindowContextScope();
    WindowContextScope(const WindowContextScope&) = delete;
    WindowContextScope& operator=(const WindowContextScope&) = delete;

private:
    const WindowContext* previous_;
};

}  // namespace kov
