#include "platform/WakeEvent.h"

#include <pthread.h>
#include <time.h>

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
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    // A monotonic clock keeps the wait right when the wall clock is set.
    bool clock = ok && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0;
    bool cond = clock && pthread_cond_init(&impl_->cond, &attr) == 0;
    if (ok) pthread_condattr_destroy(&attr);
    bool mutex = cond && pthread_mutex_init(&impl_->mutex, nullptr) == 0;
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
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&impl_->mutex);
    int rc = 0;
    while (!impl_->signalled && rc == 0) rc = pthread_cond_timedwait(&impl_->cond, &impl_->mutex, &deadline);
    bool signalled = impl_->signalled;
    pthread_mutex_unlock(&impl_->mutex);
    return signalled;
}

}  // namespace kov
