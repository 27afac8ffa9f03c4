// SPDX-License-Identifier: MIT
#include "platform/WakeEvent.h"

#include <windows.h>

namespace kov {

// Wraps a manual-reset event that starts unsignaled, so one Signal releases current and later
// waiters until Reset.
WakeEvent::WakeEvent() noexcept : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void WakeEvent::EventKind::Close(void* event) noexcept { ::CloseHandle(event); }

bool WakeEvent::Valid() const noexcept { return event_.valid(); }

void WakeEvent::Signal() noexcept {
    if (Valid()) ::SetEvent(event_.get());
}

void WakeEvent::Reset() noexcept {
    if (Valid()) ::ResetEvent(event_.get());
}

bool WakeEvent::WaitFor(std::uint32_t milliseconds) noexcept {
    // Without an event this returns at once, the same result as a timeout.
    if (!Valid()) return false;
    return ::WaitForSingleObject(event_.get(), milliseconds) == WAIT_OBJECT_0;
}

}  // namespace kov
