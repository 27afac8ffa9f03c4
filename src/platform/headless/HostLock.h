// Small pthread helpers shared by the headless host's parts.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace kov::headless {

// Holds a mutex for a scope; Unlock/Relock around calls out of the host.
class HostLock {
public:
    explicit HostLock(pthread_mutex_t& mutex) noexcept : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
    ~HostLock() {
        if (held_) pthread_mutex_unlock(&mutex_);
    }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

    void Unlock() noexcept {
        pthread_mutex_unlock(&mutex_);
        held_ = false;
    }
    void Relock() noexcept {
        pthread_mutex_lock(&mutex_);
        held_ = true;
    }
    pthread_mutex_t* get() noexcept { return &mutex_; }

private:
    pthread_mutex_t& mutex_;
    bool held_ = true;
};

inline std::uint64_t MonotonicNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

inline timespec AsTimespec(std::uint64_t ns) noexcept {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000u);
    t.tv_nsec = static_cast<long>(ns % 1000000000u);
    return t;
}

// A condition variable whose timed waits use the monotonic clock, so that
// setting the wall clock doesn't stretch or cut them. False on failure.
inline bool InitMonotonicCond(pthread_cond_t& cond) noexcept {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    const bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

}  // namespace kov::headless
