// Waits on conditions that other threads bring about, with deadlines far
// beyond what they need, so a loaded machine slows the tests but never fails
// them; only a condition that never comes true does.
#pragma once

#include "TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace kovtest {

inline constexpr unsigned kPatienceMs = 5000;

// True once condition() holds; false if it still doesn't after timeoutMs.
inline bool Eventually(const std::function<bool()>& condition, unsigned timeoutMs = kPatienceMs) {
    for (unsigned waited = 0;; ++waited) {
        if (condition()) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(1);
    }
}

// Runs body on a thread of its own. A call that never returns can't be
// failed and moved past, so the process ends with a message instead of
// hanging until CTest's timeout.
inline void ReturnsWithin(const char* what, const std::function<void()>& body, unsigned timeoutMs = 2 * kPatienceMs) {
    std::atomic<bool> done{false};
    TestThread thread([&] {
        body();
        done = true;
    });
    if (!Eventually([&] { return done.load(); }, timeoutMs)) {
        std::fprintf(stderr, "%s did not return within %u ms\n", what, timeoutMs);
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace kovtest
