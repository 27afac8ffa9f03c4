// SPDX-License-Identifier: MIT
#include "platform/WakeEvent.h"

#include <windows.h>

namespace kov {

WakeEvent::WakeEvent() noexcept : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WakeEvent::~WakeEvent() {
    if (event_ != nullptr) ::CloseHandle(event_);
}

bool WakeEvent::Valid() const noexcept { return event_ != nullptr; }

void WakeEvent::Signal() noexcept {
    if (event_ != nullptr) ::SetEvent(event_);
}

void WakeEvent::Reset() noexcept {
    if (event_ != nullptr) ::ResetEvent(event_);
}

bool WakeEvent::WaitFor(std::uint32_t milliseconds) noexcept {
    if (event_ == nullptr) return false;
    return ::WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace kov
