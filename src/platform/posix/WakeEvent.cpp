/*
 * A latch that threads wait on with a time limit: a mutex guards one flag, Signal sets it and
 * wakes the waiters, and WaitFor sleeps until it is set or the deadline passes. Nothing here
 * clears the flag, so waits after a signal return true without sleeping. If set-up fails, impl_
 * stays null and WaitFor returns false at once.
 */
#include "platform/WakeEvent.h"

#include "platform/posix/MonotonicClock.h"

#include <pthread.h>

#include <new>

namespace kov {

struct WakeEvent::Impl {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool signalled;
};

WakeEvent::WakeEvent() noexcept : impl_(new (std::nothrow) Impl) {
    if (impl_ == nullptr) return;
    impl_->signalled = false;
    const bool cond = InitMonotonicCond(impl_->cond);
    const bool mutex = cond && pthread_mutex_init(&impl_->mutex, nullptr) == 0;
    if (!mutex) {
        if (cond) pthread_cond_destroy(&impl_->cond);
        delete impl_;
        impl_ = nullptr;
    }
}

WakeEvent::~WakeEvent() {
    if (impl_ == nullptr) return;
    pthread_cond_destroy(&impl_->cond);
    pthread_mutex_destroy(&impl_->mutex);
    delete impl_;
}

void WakeEvent::Signal() noexcept {
    if (impl_ == nullptr) return;
    pthread_mutex_lock(&impl_->mutex);
    impl_->signalled = true;
    pthread_cond_broadcast(&impl_->cond);
    pthread_mutex_unlock(&impl_->mutex);
}

bool WakeEvent::WaitFor(std::uint32_t milliseconds) noexcept {
    if (impl_ == nullptr) return false;
    // Fixed once, before the loop, so a spurious wakeup waits for the time left and not the whole
    // span again.
    const timespec deadline = AsTimespec(MonotonicNs() + static_cast<std::uint64_t>(milliseconds) * 1000000u);
    pthread_mutex_lock(&impl_->mutex);
    int rc = 0;
    while (!impl_->signalled && rc == 0) rc = pthread_cond_timedwait(&impl_->cond, &impl_->mutex, &deadline);
    bool signalled = impl_->signalled;
    pthread_mutex_unlock(&impl_->mutex);
    return signalled;
}

}  // namespace kov
