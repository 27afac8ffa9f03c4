// SPDX-License-Identifier: MIT
// The handler, its worker and the thread object, from the inside.
#include "handler/ProgressHandler.h"

#include "support/Eventually.h"
#include "support/FaultServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstddef>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using kov::ProgressHandler;
using kovtest::FaultServices;
using kovtest::W;
using kovtest::WString;

namespace {

// ---- thread object ---------------------------------------------------------

struct RunRecord {
    // Bumped as the function starts, so a test can tell that the thread is running before it
    // checks anything else.
    std::atomic<int> calls{0};
    // The function spins until this is true. A test that starts the thread must set it, or the
    // join never returns.
    std::atomic<bool> release{false};
    // Set after the spin ends, so a true value seen after Join means that Join waited for the
    // function to get there.
    std::atomic<bool> finished{false};
};

// Enters, counts itself, then sleeps in 1 ms steps until released. The order of the three fields
// lets a test tell "started" from "ended".
int RecordAndWait(void* argument) {
    auto* record = static_cast<RunRecord*>(argument);
    ++record->calls;
    while (!record->release.load()) kovtest::SleepMs(1);
    record->finished = true;
    return 0;
}

TEST(ZULThreads, RunsTheFunctionOnItsOwnThreadAndJoinWaitsForIt) {
    RunRecord record;
    kov::ZULThreads thread(nullptr, &record, -1, 0, 0);
    ASSERT_EQ(thread.SetFunction(&RecordAndWait), 0);
    ASSERT_EQ(thread.Run(0), 0);
    while (record.calls.load() == 0) kovtest::SleepMs(1);
    // The caller is not blocked by Run: the function is still waiting.
    EXPECT_FALSE(record.finished.load());
    // The release has to come from another thread, since this one is about to block in Join. The
    // 20 ms delay makes it likely that Join is entered first; a Join that didn't wait would then
    // find finished still false.
    kovtest::TestThread releaser([&] {
        kovtest::SleepMs(20);
        record.release = true;
    });
    thread.Join();
    EXPECT_TRUE(record.finished.load());
    EXPECT_EQ(record.calls.load(), 1);
    thread.Join();  // already joined: returns at once
}

TEST(ZULThreads, JoinReturnsAtOnceWhenNeverStartedAndRunsNothing) {
    RunRecord record;  // never released: a function that ran would hang the join
    // The joins run under a time limit, so a Join that waits for a thread that doesn't exist fails
    // the test instead of hanging it.
    kovtest::ReturnsWithin("joins of threads never started", [&] {
        kov::ZULThreads idle(nullptr, &record, -1, 0, 0);
        idle.Join();
        kov::ZULThreads withFunction(nullptr, &record, -1, 0, 0);
        ASSERT_EQ(withFunction.SetFunction(&RecordAndWait), 0);
        withFunction.Join();
    });
    EXPECT_EQ(record.calls.load(), 0);
}

TEST(ZULThreads, RefusesWhatItCannotDo) {
    RunRecord record;
    // Released in advance: the one Run that is accepted ends by itself, and the later Join can't
    // block.
    record.release = true;
    kov::ZULThreads thread(nullptr, &record, -1, 0, 0);
    EXPECT_NE(thread.SetFunction(nullptr), 0);
    EXPECT_NE(thread.Run(0), 0) << "no function yet";
    ASSERT_EQ(thread.SetFunction(&RecordAndWait), 0);
    EXPECT_NE(thread.Run(1), 0) << "unknown mode";
    ASSERT_EQ(thread.Run(0), 0);
    EXPECT_NE(thread.Run(0), 0) << "second run";
    EXPECT_NE(thread.SetFunction(&RecordAndWait), 0) << "function changed after start";
    thread.Join();
    // One call shows that the refused Run calls, before and after the accepted one, started
    // nothing.
    EXPECT_EQ(record.calls.load(), 1);
}

// The size of the calling thread's stack, as the system reserved it.
std::size_t OwnStackBytes() {
#if defined(_WIN32)
    // The regions of the reservation that holds this frame, end to end.
    MEMORY_BASIC_INFORMATION region{};
    // The address of the local variable is itself an address on this thread's stack, so the query
    // finds the stack's own reservation. 0 means failure and fails the caller's floor check.
    if (VirtualQuery(&region, &region, sizeof region) == 0) return 0;
    void* const base = region.AllocationBase;
    std::size_t bytes = 0;
    // A stack reservation is split into regions of different state, such as reserved, guard and
    // committed, and one query describes only one of them. All share one AllocationBase, so the
    // walk adds sizes until the base changes.
    for (auto* at = static_cast<char*>(base);
         VirtualQuery(at, &region, sizeof region) != 0 && region.AllocationBase == base; at += region.RegionSize) {
        bytes += region.RegionSize;
    }
    return bytes;
#else
    pthread_attr_t attr;
    // Fills the attributes from the running thread, not from defaults, so the size is the one it
    // really got. It also initialises attr, which is why attr is destroyed below.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    std::size_t bytes = 0;
    pthread_attr_getstacksize(&attr, &bytes);
    pthread_attr_destroy(&attr);
    return bytes;
#endif
}

struct StackRecord {
    // Stays 0 if the function didn't run or couldn't measure, which fails the comparison with the
    // wanted size.
    std::atomic<std::size_t> bytes{0};
};

// Has to run on the new thread, because OwnStackBytes measures whichever thread calls it.
int MeasureStack(void* argument) {
    static_cast<StackRecord*>(argument)->bytes = OwnStackBytes();
    return 0;
}

// Both sizes are above every system's default (1 MiB on Windows, 8 MiB or
// 2 MiB on Linux), so a size that was dropped shows. Only a floor: glibc
// hands out a cached stack bigger than asked for.
TEST(ZULThreads, HonoursAStackSize) {
    constexpr std::size_t kMiB = 1024 * 1024;
    for (const std::size_t wanted : {12 * kMiB, 24 * kMiB}) {
        SCOPED_TRACE(testing::Message() << wanted << " bytes");
        StackRecord record;
        // The constructor takes the size as an int. The larger case, 24 MiB, is 25165824 and fits
        // easily.
        kov::ZULThreads thread(nullptr, &record, -1, static_cast<int>(wanted), 0);
        ASSERT_EQ(thread.SetFunction(&MeasureStack), 0);
        ASSERT_EQ(thread.Run(0), 0);
        thread.Join();
        EXPECT_GE(record.bytes.load(), wanted);
    }
}

// ---- wake event ------------------------------------------------------------

constexpr std::uint32_t kHourMs = 60 * 60 * 1000;

TEST(WakeEvent, ASignalIsKeptForEveryLaterWait) {
    kov::WakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    // Signalled before anyone waits: the event has to remember it, or the hour-long waits below
    // would run into the time limit.
    wake.Signal();
    kovtest::ReturnsWithin("a signalled wait", [&] {
        EXPECT_TRUE(wake.WaitFor(kHourMs));
        EXPECT_TRUE(wake.WaitFor(kHourMs)) << "manual reset: still signalled";
        EXPECT_TRUE(wake.WaitFor(0));
    });
    wake.Signal();  // again: no change
    EXPECT_TRUE(wake.WaitFor(0));
}

TEST(WakeEvent, WithoutASignalTheWaitRunsItsTimeAndFails) {
    kov::WakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    // A period of 0 only asks for the state and returns at once.
    EXPECT_FALSE(wake.WaitFor(0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wake.WaitFor(60));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Only that it did wait: the system's timer may round the period either way by a tick.
    EXPECT_GE(waited, std::chrono::milliseconds(30));
}

TEST(WakeEvent, ASignalFromAnotherThreadEndsEveryLongWait) {
    kov::WakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    // waiting counts threads that got as far as the wait, woken only those whose wait returned
    // true. A wait that timed out would leave woken below 3.
    std::atomic<int> waiting{0}, woken{0};
    std::vector<std::unique_ptr<kovtest::TestThread>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<kovtest::TestThread>([&] {
            ++waiting;
            if (wake.WaitFor(kHourMs)) ++woken;
        }));
    }
    kovtest::MustHappen("the waiters start", [&] { return waiting.load() == 3; });
    kovtest::SleepMs(20);  // most likely inside their waits by now
    wake.Signal();
    // One Signal has to free all three threads. An event that reset itself after the first waiter
    // would stop at 1.
    kovtest::MustHappen("every waiter wakes", [&] { return woken.load() == 3; });
    waiters.clear();
}

// ---- creation --------------------------------------------------------------

TEST(CreateHandler, BuildsAReadyHandlerWithItsOwnCopyOfTheTitle) {
    WString title = W(u"Copying");
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateHandler(&handle, title.c_str(), -1), 0);
    ASSERT_NE(handle, nullptr);
    ProgressHandler* h = kov::FromHandle(handle);
    title[0] = u'X';  // the host may reuse its string
    EXPECT_EQ(WString(h->title.get()), W(u"Copying"));
    EXPECT_EQ(h->state.load(), kov::StateReady);
    // The total was passed as -1 and reads back as the same 32 bits unsigned, 2^32 - 1 =
    // 4294967295.
    EXPECT_EQ(kov::GetTotal(h), 4294967295u);
    EXPECT_EQ(kov::GetCurrent(h), 0u);
    EXPECT_NE(h->thread, nullptr);
    // Creation only prepares the thread object. The renderer arrives with StartHandler, so until
    // then the state is Ready and this is null.
    EXPECT_EQ(h->renderer, nullptr);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    EXPECT_EQ(handle, nullptr);
}

TEST(CreateHandler, NullTitleLeavesNoTitleAndNullOutFails) {
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateHandler(&handle, nullptr, 10), 0);
    EXPECT_EQ(kov::FromHandle(handle)->title, nullptr);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    // With nowhere to store the handle, creation fails and doesn't write through the null pointer.
    EXPECT_EQ(kovtest::CreateHandler(nullptr, nullptr, 10), -1);
}

TEST(CreateHandler, ThreadFailuresStoreNothing) {
    struct Case {
        const char* what;
        bool newThreads, setFunction;
    };
    // Each case breaks one step before the thread could run, with fresh services, so the two
    // failures can't mask each other.
    for (const Case& c : {Case{"thread object", true, false}, Case{"SetFunction", false, true}}) {
        SCOPED_TRACE(c.what);
        FaultServices services;
        services.failNewThreads = c.newThreads;
        services.failSetFunction = c.setFunction;
        KOVSysProgressHandle handle = nullptr;
        EXPECT_EQ(kovtest::CreateWithRenderer(&handle, W(u"t").c_str(), 5, [](std::int32_t, std::uint32_t, void*) {},
                                          services),
                  -1);
        // A host that ignores the -1 still holds null, not a pointer to a half-built handler.
        EXPECT_EQ(handle, nullptr);
    }
}

TEST(CreateHandler, RunFailureStoresTheHandleAndDeleteStillWorks) {
    FaultServices services;
    services.failRun = true;
    KOVSysProgressHandle handle = nullptr;
    EXPECT_EQ(kovtest::CreateWithRenderer(&handle, W(u"t").c_str(), 5, [](std::int32_t, std::uint32_t, void*) {},
                                      services),
              -1);
    // Unlike the earlier failures, a failed Run leaves a handle behind although creation returned
    // -1, so the caller has to check the handle as well and delete it.
    ASSERT_NE(handle, nullptr);
    // The state moves to Running before the thread is run and isn't set back on failure. Running
    // therefore doesn't prove that a worker exists.
    EXPECT_EQ(kov::FromHandle(handle)->state.load(), kov::StateRunning);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    EXPECT_EQ(handle, nullptr);
}

TEST(StartHandler, NeedsAHandlerARendererAndAThread) {
    auto renderer = [](std::int32_t, std::uint32_t, void*) {};
    EXPECT_EQ(kov::StartHandler(nullptr, renderer, nullptr), -1);
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateHandler(&handle, nullptr, 1), 0);
    ProgressHandler* h = kov::FromHandle(handle);
    // A missing renderer is refused before the state changes, so the handler is still Ready and
    // can be started later.
    EXPECT_EQ(kov::StartHandler(h, nullptr, h), -1);
    EXPECT_EQ(h->state.load(), kov::StateReady);
    // Takes the thread object away to reach the next refusal. That one comes after the state
    // change, so Running stays set, and Delete must also cope with a handler that has no thread
    // object.
    h->thread.reset();
    EXPECT_EQ(kov::StartHandler(h, renderer, h), -1);
    EXPECT_EQ(h->state.load(), kov::StateRunning);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
}

TEST(PrepareThread, RefusesASecondThreadObject) {
    kov::ProgressHandler h(kov::SystemWorkers(), kov::SystemDisplay());
    ASSERT_EQ(h.PrepareThread(&kov::PollLoop, &h), 0);
    kov::ZULThreads* first = h.thread.get();
    EXPECT_EQ(h.PrepareThread(&kov::PollLoop, &h), -1);
    // The same pointer shows that the refused call kept the first object. Replacing it could
    // destroy a thread object that is in use.
    EXPECT_EQ(h.thread.get(), first);
}

// ---- reading the handler ---------------------------------------------------

TEST(Accessors, NullHandlerReadsAsZero) {
    // 0 is also a valid reading, so a caller can't use these accessors to find out whether the
    // handler is null.
    EXPECT_EQ(kov::GetCurrent(nullptr), 0u);
    EXPECT_EQ(kov::GetTotal(nullptr), 0u);
}

TEST(FormatTitle, AcceptsOneTo511Units) {
    struct Case {
        std::size_t length;
        int result;
    };
    // The cases sit around the limit of a 512-unit buffer: 511 units and the zero make 512 and
    // fit, while 512 units would need 513.
    for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{510, 0}, Case{511, 0}, Case{512, -1}, Case{513, -1},
                          Case{4000, -1}}) {
        SCOPED_TRACE(c.length);
        WString title = kovtest::Repeat(u'a', c.length);
        // The last unit differs from the rest, so a title that lost or repeated a unit at its end
        // doesn't compare equal.
        title[c.length - 1] = u'z';
        KOVSysProgressHandle handle = nullptr;
        ASSERT_EQ(kovtest::CreateHandler(&handle, title.c_str(), 1), 0);
        // Filled with a non-zero pattern, so a zero found at index 511 must have been written by
        // FormatTitle.
        std::vector<KOVSysWideChar> buffer(512, 0x7777);
        EXPECT_EQ(kov::FormatTitle(buffer.data(), 512, kov::FromHandle(handle)), c.result);
        if (c.result == 0) {
            EXPECT_EQ(WString(buffer.data()), title);
        } else {
            EXPECT_EQ(buffer[511], 0) << "a cut title is still terminated";
        }
        EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    }
}

TEST(FormatTitle, RejectsMissingPiecesAndEmptyTitles) {
    KOVSysProgressHandle withTitle = nullptr, empty = nullptr, none = nullptr;
    ASSERT_EQ(kovtest::CreateHandler(&withTitle, W(u"ok").c_str(), 1), 0);
    ASSERT_EQ(kovtest::CreateHandler(&empty, W(u"").c_str(), 1), 0);
    ASSERT_EQ(kovtest::CreateHandler(&none, nullptr, 1), 0);
    KOVSysWideChar buffer[512];
    EXPECT_EQ(kov::FormatTitle(buffer, 512, nullptr), -1);
    EXPECT_EQ(kov::FormatTitle(nullptr, 512, kov::FromHandle(withTitle)), -1);
    EXPECT_EQ(kov::FormatTitle(buffer, 0, kov::FromHandle(withTitle)), -1);
    EXPECT_EQ(kov::FormatTitle(buffer, 2, kov::FromHandle(withTitle)), -1) << "needs room for the zero";
    EXPECT_EQ(kov::FormatTitle(buffer, 3, kov::FromHandle(withTitle)), 0);
    // An empty title fails just as a missing one does, even though its terminator would fit.
    EXPECT_EQ(kov::FormatTitle(buffer, 512, kov::FromHandle(empty)), -1);
    EXPECT_EQ(kov::FormatTitle(buffer, 512, kov::FromHandle(none)), -1);
    for (auto* h : {&withTitle, &empty, &none}) EXPECT_EQ(KOVSysProgressHandlerDelete(h), 0);
}

// ---- the worker ------------------------------------------------------------

struct Pass {
    std::int32_t state;
    // The number handed to the renderer. It is kept apart from current so that the two can be
    // compared for the finishing pass.
    std::uint32_t value;
    std::uint32_t current;  // read through GetCurrent during the pass
};

// The worker appends to passes without a lock, so the tests read the vector only after Delete has
// returned and the worker is done. While it runs they look at the atomic count alone.
struct Recorder {
    std::vector<Pass> passes;
    std::atomic<int> count{0};
    ProgressHandler* handler = nullptr;
};

// The renderer uses this without a null check. It must point to a live Recorder before the worker
// starts and may be cleared only once the worker has ended.
Recorder* g_recorder = nullptr;

void RecordingRenderer(std::int32_t state, std::uint32_t value, void* data) {
    auto* h = static_cast<ProgressHandler*>(data);
    g_recorder->passes.push_back({state, value, kov::GetCurrent(h)});
    // Counted after the pass is stored, so a count of n means that n passes are complete in the
    // vector.
    ++g_recorder->count;
}

TEST(PollLoop, RefusesNullHandlerAndMissingRenderer) {
    // Called directly on the test's thread: both refusals must return before the loop begins, or
    // the test would hang here.
    EXPECT_EQ(kov::PollLoop(nullptr), -1);
    kov::ProgressHandler h(kov::SystemWorkers(), kov::SystemDisplay());
    EXPECT_EQ(kov::PollLoop(&h), -1);
}

TEST(PollLoop, RunningPassesShowTheUpdateAndOneLastFinishingPassReadsTheTotal) {
    Recorder recorder;
    g_recorder = &recorder;
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, nullptr, 40, &RecordingRenderer), 0);
    while (recorder.count.load() < 3) kovtest::SleepMs(1);
    // A pass already under way may have read the old value, so the test goes on to a count of five
    // to leave time for one that starts after the update.
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 7), 0);
    while (recorder.count.load() < 5) kovtest::SleepMs(1);
    ASSERT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    g_recorder = nullptr;

    ASSERT_GE(recorder.passes.size(), 5u);
    for (std::size_t i = 0; i + 1 < recorder.passes.size(); ++i) {
        EXPECT_EQ(recorder.passes[i].state, kov::StateRunning) << i;
    }
    EXPECT_EQ(recorder.passes.back().state, kov::StateFinishing);
    // The last update was 7, yet the final pass reads 40: Delete sets the current value to the
    // total before the worker's last pass.
    EXPECT_EQ(recorder.passes.back().current, 40u);
    bool sawSeven = false;
    for (const Pass& p : recorder.passes) sawSeven |= p.current == 7;
    EXPECT_TRUE(sawSeven);
}

// Holds the worker at its start until the test lets it go, or, with
// openOnJoin, until someone joins it.
std::atomic<bool> g_gateOpen{false};

// While the gate is shut the thread exists but hasn't entered PollLoop, so a test can change the
// handler before the loop's first look at it. The gate is global, so each test that uses it shuts
// it first.
int GatedPollLoop(void* argument) {
    while (!g_gateOpen.load()) kovtest::SleepMs(1);
    return kov::PollLoop(argument);
}

// The worker's thread object with its loop held at the gate; a Join opens
// the gate first when openOnJoin.
kov::ZULThreads* NewGatedThreads(void* argument, bool openOnJoin) {
    struct Gated : kov::ZULThreads {
        Gated(void* a, bool open) : ZULThreads(nullptr, a, -1, 0, 0), openOnJoin(open) {}
        // Drops the function it is given and installs the gated loop, which leaves the handler's
        // own start path unchanged.
        int SetFunction(Function) noexcept override { return ZULThreads::SetFunction(&GatedPollLoop); }
        void Join() noexcept override {
            // Must come before the base Join. The other way round, Join would wait for a worker
            // that is itself waiting for the gate.
            if (openOnJoin) g_gateOpen = true;
            ZULThreads::Join();
        }
        bool openOnJoin;
    };
    return new Gated(argument, openOnJoin);
}

TEST(PollLoop, DeleteBeforeTheFirstPassGivesOneFinishingPass) {
    Recorder recorder;
    g_recorder = &recorder;
    g_gateOpen = false;
    FaultServices services;
    services.makeThreads = [](void* argument) { return NewGatedThreads(argument, false); };
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, nullptr, 12, &RecordingRenderer, services), 0);
    ProgressHandler* h = kov::FromHandle(handle);
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 3), 0);
    // Delete blocks until the worker ends, and the worker is held at the gate, so Delete needs a
    // thread of its own while this one opens the gate.
    kovtest::TestThread deleter([&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    // Delete can't free the handler before the worker has run, so h stays valid here.
    while (h->state.load() != kov::StateFinishing) kovtest::SleepMs(1);
    // Opened only after the state reads Finishing, so the loop can't fit in a running pass first.
    g_gateOpen = true;
    deleter.Join();
    g_recorder = nullptr;

    ASSERT_EQ(recorder.passes.size(), 1u);
    EXPECT_EQ(recorder.passes[0].state, kov::StateFinishing);
    // The total, not the 3 stored by the update, both as the argument and through GetCurrent.
    EXPECT_EQ(recorder.passes[0].value, 12u);
    EXPECT_EQ(recorder.passes[0].current, 12u);
    EXPECT_EQ(handle, nullptr);
}

TEST(PollLoop, DeleteWakesTheWorkerInsteadOfWaitingOutItsPeriod) {
    Recorder recorder;
    g_recorder = &recorder;
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateHandler(&handle, nullptr, 9), 0);
    ProgressHandler* h = kov::FromHandle(handle);
    // Set between creation and start, while no worker can be reading it. With an hour between
    // passes, only a wake-up can bring the second one in time.
    h->pollPeriodMs = 60 * 60 * 1000;
    ASSERT_EQ(kov::StartHandler(h, &RecordingRenderer, h), 0);
    kovtest::MustHappen("the first pass", [&] { return recorder.count.load() >= 1; });

    std::atomic<bool> returned{false};
    kovtest::TestThread deleter([&] {
        EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
        returned = true;
    });
    // Far less than the hour; Delete must not depend on it.
    const bool inTime = kovtest::Eventually([&] { return returned.load(); }, 4 * kovtest::kPatienceMs);
    EXPECT_TRUE(inTime) << "Delete waited for the worker's period";
    if (!inTime) h->wake.Signal();  // the handler still lives while Delete waits; let it end
    deleter.Join();
    g_recorder = nullptr;

    // One running pass and one finishing pass: the wake-up led straight to the end, with no extra
    // running pass between.
    ASSERT_EQ(recorder.passes.size(), 2u);
    EXPECT_EQ(recorder.passes[0].state, kov::StateRunning);
    EXPECT_EQ(recorder.passes[1].state, kov::StateFinishing);
    EXPECT_EQ(recorder.passes[1].current, 9u);
}

// What the finishing pass found of its handler.
struct TitleSeen {
    std::atomic<int> passes{0};
    // Starts at 1, which FormatTitle doesn't return in these tests (0 or -1), so a pass that never
    // ran can't look like a result.
    int formatResult = 1;
    WString title;
};
TitleSeen* g_titleSeen = nullptr;

void TitleRenderer(std::int32_t, std::uint32_t, void* data) {
    KOVSysWideChar buffer[512];
    g_titleSeen->formatResult = kov::FormatTitle(buffer, 512, static_cast<ProgressHandler*>(data));
    if (g_titleSeen->formatResult == 0) g_titleSeen->title = buffer;
    // Counted last, after the result and the title are stored.
    ++g_titleSeen->passes;
}

TEST(HandlerLifetime, DestroyingAHandlerJoinsItsWorkerBeforeItsMembersGo) {
    // The worker starts only once it is joined, so its one pass runs inside
    // the destructor, with no explicit Join before it.
    TitleSeen seen;
    g_titleSeen = &seen;
    g_gateOpen = false;
    FaultServices services;
    services.makeThreads = [](void* argument) { return NewGatedThreads(argument, /*openOnJoin=*/true); };
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, W(u"kept").c_str(), 3, &TitleRenderer, services), 0);
    ProgressHandler* h = kov::FromHandle(handle);
    // Prepares by hand what a finishing pass needs: first the value, then the state, then the
    // signal. A worker that sees Finishing therefore also finds the total in current.
    h->current.store(h->total);
    h->state.store(kov::StateFinishing);
    h->wake.Signal();
    // Destroys the handler without going through Delete. Its destructor has to join the worker,
    // and that Join opens the gate, so the pass reads the title while destruction is under way.
    delete h;
    g_titleSeen = nullptr;

    EXPECT_EQ(seen.passes.load(), 1);
    EXPECT_EQ(seen.formatResult, 0) << "the title was gone before the worker's last pass";
    EXPECT_EQ(seen.title, W(u"kept"));
}

// ---- Delete over a display that has stopped answering ---------------------------------------

// A finishing pass that waits as a display's on a hung server would: on the
// handler's own connection, or on nothing Delete can reach.
struct StuckPass {
    int connection = -1;              // read until it ends, when not -1
    std::atomic<bool> release{false};  // else waited for
    std::atomic<bool> returned{false};
    bool added = false;  // the connection, to the handler's cut
};
StuckPass* g_stuck = nullptr;

void StuckRenderer(std::int32_t state, std::uint32_t, void* data) {
    auto* h = static_cast<ProgressHandler*>(data);
    StuckPass& stuck = *g_stuck;
    // On the first pass, whichever it is: Delete may come before a running one.
    if (stuck.connection >= 0 && !stuck.added) {
        // Keeps the descriptor from being registered again on every pass.
        stuck.added = true;
        h->cut.Add(stuck.connection);
    }
    // Running passes return at once; only the finishing pass, the one Delete waits for, gets
    // stuck.
    if (state != kov::StateFinishing) return;
#if !defined(_WIN32)
    if (stuck.connection >= 0) {
        char byte = 0;
        // The peer sends nothing, so read blocks. Shutting the socket down makes it return 0 and
        // ends the loop.
        while (read(stuck.connection, &byte, 1) > 0) {
        }
        // Taken out of the cut before the pass ends, so the handler no longer refers to a
        // descriptor that the test will close.
        h->cut.Remove(stuck.connection);
    }
#endif
    while (stuck.connection < 0 && !stuck.release.load()) kovtest::SleepMs(1);
    stuck.returned = true;
}

// Counts thread objects that went, whoever deleted them.
std::atomic<int> g_threadsGone{0};
// The handler owns its thread object, so the count also tells when the handler was freed, without
// touching its memory.
kov::ZULThreads* NewCountedThreads(void* argument) {
    struct Counted : kov::ZULThreads {
        explicit Counted(void* a) : ZULThreads(nullptr, a, -1, 0, 0) {}
        ~Counted() override { ++g_threadsGone; }
    };
    return new Counted(argument);
}

// The cut comes after a short wait; a pass the cut frees may take as long
// as a loaded machine makes it before it ends, so it gets far longer.
KOVSysProgressHandle StartStuck(FaultServices& services, std::uint32_t abandonBoundMs) {
    services.makeThreads = &NewCountedThreads;
    KOVSysProgressHandle handle = nullptr;
    if (kovtest::CreateHandler(&handle, nullptr, 5, services) != 0) return nullptr;
    ProgressHandler* h = kov::FromHandle(handle);
    // Delete's patience has two stages: this long until it cuts the connections, then
    // abandonBoundMs more until it gives up on the worker. Both are set before the start, while no
    // worker runs.
    h->deleteBoundMs = 50;
    h->abandonBoundMs = abandonBoundMs;
    if (kov::StartHandler(h, &StuckRenderer, h) != 0) return nullptr;
    return handle;
}

#if !defined(_WIN32)
TEST(DeleteBound, CutsTheHandlersOwnConnectionsAndNoOthers) {
    int ours[2], theirs[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ours), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, theirs), 0);
    StuckPass stuck;
    // Nothing is ever written to ours[1] and it stays open, so the stuck read can end only through
    // the cut.
    stuck.connection = ours[0];
    g_stuck = &stuck;
    g_threadsGone = 0;
    FaultServices services;
    KOVSysProgressHandle handle = StartStuck(services, kovtest::kPatienceMs);
    ASSERT_NE(handle, nullptr);
    kovtest::ReturnsWithin("Delete over a connection that never answers",
                           [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(stuck.returned.load()) << "Delete returned 0 before the display's pass ended";
    EXPECT_EQ(g_threadsGone.load(), 1) << "Delete freed the handler and its worker";
    // Another connection of the process is untouched.
    ASSERT_EQ(write(theirs[1], "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(read(theirs[0], &byte, 1), 1);
    g_stuck = nullptr;
    for (int fd : {ours[0], ours[1], theirs[0], theirs[1]}) close(fd);
}
#endif

TEST(DeleteBound, AWorkerThatStillDoesntEndIsLeftToFreeTheHandlerItself) {
    StuckPass stuck;
    g_stuck = &stuck;
    g_threadsGone = 0;
    FaultServices services;
    // connection stays -1, so the cut has nothing to shut down. After about 50 ms and another 50
    // ms Delete gives up and returns -1.
    KOVSysProgressHandle handle = StartStuck(services, 50);
    ASSERT_NE(handle, nullptr);
    kovtest::ReturnsWithin("Delete over a pass that never ends",
                           [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), -1); });
    EXPECT_EQ(handle, nullptr) << "the host's handle is cleared all the same";
    // The cleared handle makes a second Delete a plain failure that can't reach the abandoned
    // handler.
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), -1);
    EXPECT_FALSE(stuck.returned.load());
    EXPECT_EQ(g_threadsGone.load(), 0) << "freed under a worker that still runs";
    stuck.release = true;
    // Waited for before the test returns, because the pass still uses the local stuck through
    // g_stuck.
    kovtest::MustHappen("the worker freeing its handler", [] { return g_threadsGone.load() == 1; });
    EXPECT_TRUE(stuck.returned.load());
    g_stuck = nullptr;
}

#if !defined(_WIN32)
TEST(ConnectionCut, ShutsDownWhatIsInItThenAndWhateverComesAfter) {
    int before[2], removed[2], after[2];
    for (int* pair : {before, removed, after}) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    kov::ConnectionCut cut;
    ASSERT_TRUE(cut.Add(before[0]));
    ASSERT_TRUE(cut.Add(removed[0]));
    cut.Remove(removed[0]);
    EXPECT_FALSE(cut.IsCut());
    cut.Cut();
    EXPECT_TRUE(cut.IsCut());
    EXPECT_FALSE(cut.Add(after[0])) << "a connection made after the cut must be given up";
    // True only for a socket at end of stream. poll with a timeout of 0 comes first, so a live
    // socket with no data gives false instead of blocking in read.
    const auto hungUp = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        return poll(&p, 1, 0) == 1 && read(fd, &byte, 1) == 0;
    };
    EXPECT_TRUE(hungUp(before[0]));
    EXPECT_TRUE(hungUp(after[0]));
    // Removed before the cut, so it is still connected: poll reports nothing.
    EXPECT_FALSE(hungUp(removed[0]));
    for (int* pair : {before, removed, after}) close(pair[0]), close(pair[1]);
}

// ---- the environment -------------------------------------------------------------------------

TEST(HandlerEnvironment, IsTheHostsAtCreateWholeWhateverItsLength) {
    const std::string longTerm(5000, 'x');
    ASSERT_EQ(setenv("TMUX", longTerm.c_str(), 1), 0);
    ASSERT_EQ(setenv("DISPLAY", ":42", 1), 0);
    // Unset here and empty for TERM below are different cases: Get has to return null for the one
    // and "" for the other.
    ASSERT_EQ(unsetenv("STY"), 0);
    ASSERT_EQ(setenv("TERM", "", 1), 0);
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateHandler(&handle, nullptr, 3), 0);
    // Changed after creation. The handler must still report :42 and an unset STY, so it can't be
    // reading the live environment.
    ASSERT_EQ(setenv("DISPLAY", ":43", 1), 0);
    ASSERT_EQ(setenv("STY", "later", 1), 0);
    const kov::Environment& e = kov::FromHandle(handle)->environment;
    struct Case {
        kov::Variable variable;
        const char* value;  // null: unset
    } cases[] = {{kov::Variable::Tmux, longTerm.c_str()}, {kov::Variable::Display, ":42"},
                 {kov::Variable::Sty, nullptr}, {kov::Variable::Term, ""}};
    for (const Case& c : cases) {
        const char* got = e.Get(c.variable);
        const char* name = kov::VariableName(c.variable);
        if (c.value == nullptr) {
            EXPECT_EQ(got, nullptr) << name;
        } else {
            ASSERT_NE(got, nullptr) << name;
            EXPECT_STREQ(got, c.value) << name;
            // Looking a variable up by name gives the same pointer as by its enumerator, not just
            // equal text.
            EXPECT_EQ(e.Get(name), got) << name;
        }
    }
    EXPECT_EQ(e.Get("NOT_ONE_OF_THEM"), nullptr);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    for (const char* name : {"TMUX", "DISPLAY", "STY", "TERM"}) unsetenv(name);
}
#endif

TEST(Update, StoresTheBitsUnchanged) {
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kovtest::CreateHandler(&handle, nullptr, 10), 0);
    ProgressHandler* h = kov::FromHandle(handle);
    // With a total of 10, the values lie below, at and above it. None is clamped: 11 stays 11, -1
    // reads as 4294967295 and INT32_MIN as 2147483648.
    for (std::int32_t v : {0, 9, 10, 11, 1000000, -1, INT32_MIN}) {
        ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, v), 0);
        EXPECT_EQ(kov::GetCurrent(h), static_cast<std::uint32_t>(v));
    }
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
}

}  // namespace
