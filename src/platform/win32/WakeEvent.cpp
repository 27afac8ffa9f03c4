#include "platform/WakeEvent.h"

#include <windows.h>

#include <new>

namespace kov {

struct WakeEvent::Impl {
    HANDLE event;
};

WakeEvent::WakeEvent() noexcept : impl_(nullptr) {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return;
    impl_ = new (std::nothrow) Impl{event};
    if (impl_ == nullptr) ::CloseHandle(event);
}

WakeEvent::~WakeEvent() {
    if (impl_ == nullptr) return;
    ::CloseHandle(impl_->event);
    delete impl_;
}

void WakeEvent::Signal() noexcept {
    if (impl_ != nullptr) ::SetEvent(impl_->event);
}

bool WakeEvent::WaitFor(std::uint32_t milliseconds) noexcept {
    if (impl_ == nullptr) return false;
    return ::WaitForSingleObject(impl_->event, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace kov
