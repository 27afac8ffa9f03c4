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
