// SPDX-License-Identifier: MIT
// Timed waits on the monotonic clock, so that setting the wall clock neither
// stretches nor cuts them.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace kov {

inline std::uint64_t MonotonicNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// Milliseconds left until the deadline, rounded up; 0 once past.
inline int MillisecondsUntil(std::uint64_t deadlineNs) noexcept {
    const std::uint64_t now = MonotonicNs();
    if (now >= deadlineNs) return 0;
    const std::uint64_t left = (deadlineNs - now + 999999u) / 1000000u;
    return left < 0x7FFFFFFFu ? static_cast<int>(left) : 0x7FFFFFFF;
}

inline timespec AsTimespec(std::uint64_t ns) noexcept {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000u);
    t.tv_nsec = static_cast<long>(ns % 1000000000u);
    return t;
}

// A condition variable whose timed waits use the monotonic clock. False on failure.
inline bool InitMonotonicCond(pthread_cond_t& cond) noexcept {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    const bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

}  // namespace kov
