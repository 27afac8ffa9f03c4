// SPDX-License-Identifier: MIT
// Waits on conditions that other threads bring about, with deadlines far
// beyond what they need, so a loaded machine slows the tests but never fails
// them; only a condition that never comes true does.
#pragma once

#include "TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace kovtest {

inline constexpr unsigned kPatienceMs = 5000;

// Valgrind runs a process many times slower: a bound on work (not on a
// wait) gets room for that.
inline bool UnderValgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

// True once condition() holds; false if it still doesn't after timeoutMs.
inline bool Eventually(const std::function<bool()>& condition, unsigned timeoutMs = kPatienceMs) {
    for (unsigned waited = 0;; ++waited) {
        if (condition()) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(1);
    }
}

// For a thread that is stuck for good: the test can't join it and move on,
// so the process ends with a message instead of hanging until CTest's timeout.
[[noreturn]] inline void Abandon(const char* what, unsigned timeoutMs) {
    std::fprintf(stderr, "%s did not happen within %u ms\n", what, timeoutMs);
    std::fflush(stderr);
    std::abort();
}

// Waits as Eventually does, and abandons the process when the condition never holds.
inline void MustHappen(const char* what, const std::function<bool()>& condition, unsigned timeoutMs = kPatienceMs) {
    if (!Eventually(condition, timeoutMs)) Abandon(what, timeoutMs);
}

// Runs body on a thread of its own and abandons the process when it doesn't return.
inline void ReturnsWithin(const char* what, const std::function<void()>& body, unsigned timeoutMs = 2 * kPatienceMs) {
    std::atomic<bool> done{false};
    TestThread thread([&] {
        body();
        done = true;
    });
    MustHappen(what, [&] { return done.load(); }, timeoutMs);
}

}  // namespace kovtest
