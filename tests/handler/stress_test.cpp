// SPDX-License-Identifier: MIT
// Many handlers in a row: nothing may leak, hang or grow.
#include "KOVSysProgressHandler.h"

#include "platform/dialoghost/DialogHost.h"
#include "support/DialogHostProbe.h"
#include "support/Eventually.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; its header isn't shipped with every compiler.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define KOVSYS_LIVE_BYTES() __sanitizer_get_current_allocated_bytes()
#endif

namespace {

// Standard output to /dev/null for the whole run: the bar is drawn every pass.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

using CreateFn = std::int32_t (*)(KOVSysProgressHandle*, const KOVSysWideChar*, std::int32_t);

// One cycle: Create, Update from 4 threads, Delete. With the dialog the
// window is open first, so every cycle holds its timer tick.
void Cycle(CreateFn create, const KOVSysWideChar* title, std::int32_t total, int i) {
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(create(&handle, title, total), 0) << "cycle " << i;
    if (create == &KOVSysProgressHandlerCreateUIW) {
        kovtest::MustHappen("the window", [&] { return kov::dialoghost::FindWindowByCaption(title) != nullptr; });
    }
    kovtest::RunOnThreads(4, [&](int t) {
        for (std::int32_t v = t; v < total; v += 4) KOVSysProgressHandlerUpdate(handle, v);
    });
    ASSERT_EQ(KOVSysProgressHandlerDelete(&handle), 0) << "cycle " << i;
    ASSERT_EQ(handle, nullptr);
}

struct StressRun {
    const char* what;
    CreateFn create;
    int cycles;
    int sampleEvery;
    std::int32_t total;
};

void PrintTo(const StressRun& run, std::ostream* os) { *os << run.what; }

class Stress : public testing::TestWithParam<StressRun> {};

TEST_P(Stress, CyclesLeaveMemoryWhereItWas) {
    const StressRun& run = GetParam();
    const kovtest::WString title = kovtest::W(u"stress");
    QuietStdout quiet;
    // The first cycles set up what stays for the process (stream buffers, thread caches).
    for (int i = 0; i < run.sampleEvery; ++i) Cycle(run.create, title.c_str(), run.total, i);
#if defined(KOVSYS_LIVE_BYTES)
    const std::size_t baseline = KOVSYS_LIVE_BYTES();
    std::size_t highest = baseline;
#endif
    for (int i = run.sampleEvery; i < run.cycles; ++i) {
        Cycle(run.create, title.c_str(), run.total, i);
        if (HasFatalFailure()) return;
#if defined(KOVSYS_LIVE_BYTES)
        if ((i + 1) % run.sampleEvery == 0) {
            const std::size_t now = KOVSYS_LIVE_BYTES();
            if (now > highest) highest = now;
        }
#endif
    }
#if defined(KOVSYS_LIVE_BYTES)
    // A handler costs far more than this slack; a leak per cycle shows at once.
    EXPECT_LE(highest, baseline + 16 * 1024) << "live heap grew from " << baseline << " to " << highest;
#else
    GTEST_SKIP() << "live heap is only measured under AddressSanitizer; the cycles ran";
#endif
}

INSTANTIATE_TEST_SUITE_P(Cycles, Stress,
                         testing::Values(StressRun{"console", &KOVSysProgressHandlerCreateSHW, 10000, 1000, 64},
                                         StressRun{"dialog", &KOVSysProgressHandlerCreateUIW, 300, 30, 64}),
                         [](const testing::TestParamInfo<StressRun>& info) { return std::string(info.param.what); });

}  // namespace
