// SPDX-License-Identifier: MIT
#include "platform/WindowContext.h"

namespace kov {

namespace {
// Keeps one pointer per thread to the context of the window being shown there, which the functions
// below read. A scope sets it and puts the former one back, so scopes nest; the context must
// outlive its scope, since only its address is kept.
thread_local const WindowContext* t_context = nullptr;
}  // namespace

const WindowContext* CurrentWindowContext() noexcept { return t_context; }

const Environment& WindowEnvironment(Environment& fallback) noexcept {
    if (t_context != nullptr && t_context->environment != nullptr) return *t_context->environment;
    // A failed capture leaves an empty environment, in which every variable reads as unset.
    if (!fallback.Capture()) fallback = Environment();
    return fallback;
}

ConnectionCut* WindowCut() noexcept { return t_context != nullptr ? t_context->cut : nullptr; }

const WakeEvent* WindowDeleting() noexcept { return t_context != nullptr ? t_context->deleting : nullptr; }

WindowContextScope::WindowContextScope(const WindowContext& context) noexcept : previous_(t_context) {
    t_context = &context;
}

WindowContextScope::~WindowContextScope() { t_context = previous_; }

}  // namespace kov
