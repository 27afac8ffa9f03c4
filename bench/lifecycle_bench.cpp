// SPDX-License-Identifier: MIT
// Create and Delete, the worker at rest, and many handlers in a row.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kovbench::CreateFn;

// Measures what a progress handler costs over its life: creating and deleting it, leaving it idle,
// and running through ten thousand of them. Bare pthread benchmarks stand beside the handler ones,
// a create and join for the life cycle and a timed waiter for the idle worker, so that each cost
// can be set against that of a plain thread. The benchmarks hand their own timings to
// SetIterationTime and publish percentiles or process figures as counters. The registrations at
// the end fix the iteration counts, which also size the sample vectors.
void Percentiles(benchmark::State& state, const std::string& name, const std::vector<double>& us) {
    state.counters[name + "_p50_us"] = kovbench::Percentile(us, 50);
    state.counters[name + "_p99_us"] = kovbench::Percentile(us, 99);
}

void* Nothing(void*) { return nullptr; }

// What a handler's worker costs at the least: one thread started and joined.
void BM_ThreadCreateJoin(benchmark::State& state) {
    std::vector<double> us;
    // Reserved up front so that push_back doesn't reallocate between samples.
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const std::int64_t t0 = kovbench::NowNs();
        pthread_t thread{};
        if (pthread_create(&thread, nullptr, &Nothing, nullptr) != 0) {
            state.SkipWithError("pthread_create failed");
            break;
        }
        // The join lies inside the timed span, so the sample covers the thread's start, its run
        // and its end.
        pthread_join(thread, nullptr);
        const std::int64_t ns = kovbench::NowNs() - t0;
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
        us.push_back(static_cast<double>(ns) / 1e3);
    }
    Percentiles(state, "join", us);
}

// pauseMs 0: Delete right after Create, usually before the worker's first
// pass. Otherwise Delete finds the worker waiting between passes.
void BM_CreateDelete(benchmark::State& state, CreateFn create, std::int32_t total, int pauseMs) {
    // The cycle is kept as a sample of its own because percentiles don't add up: the median of the
    // sums needn't be the sum of the two medians.
    std::vector<double> createUs, deleteUs, cycleUs;
    const auto n = static_cast<std::size_t>(state.max_iterations);
    createUs.reserve(n);
    deleteUs.reserve(n);
    cycleUs.reserve(n);
    for (auto _ : state) {
        KOVSysProgressHandle handle = nullptr;
        const std::int64_t t0 = kovbench::NowNs();
        std::int32_t rc = create(&handle, kovbench::Title(), total);
        const std::int64_t t1 = kovbench::NowNs();
        if (pauseMs > 0) kovbench::SleepMs(pauseMs);
        const std::int64_t t2 = kovbench::NowNs();
        // The results are ORed so that one test catches a failure of either call, and Delete runs
        // even if Create failed. Success also requires that Delete has set the handle to null.
        rc |= KOVSysProgressHandlerDelete(&handle);
        const std::int64_t t3 = kovbench::NowNs();
        if (rc != 0 || handle != nullptr) {
            state.SkipWithError("Create or Delete failed");
            break;
        }
        // Leaves the pause out: a Create of 80 us, a pause of 5 ms and a Delete of 40 us count as
        // 120 us.
        const std::int64_t spent = (t1 - t0) + (t3 - t2);
        state.SetIterationTime(static_cast<double>(spent) * 1e-9);
        createUs.push_back(static_cast<double>(t1 - t0) / 1e3);
        deleteUs.push_back(static_cast<double>(t3 - t2) / 1e3);
        cycleUs.push_back(static_cast<double>(spent) / 1e3);
    }
    Percentiles(state, "create", createUs);
    Percentiles(state, "delete", deleteUs);
    Percentiles(state, "cycle", cycleUs);
}

// One console handler left alone for a few seconds: what its worker costs
// the host while the host is busy elsewhere.
void BM_IdleWorker(benchmark::State& state) {
    // 100 ms: past the title line and the first passes.
    kovbench::StillHandler(state, &KOVSysProgressHandlerCreateSHW, 100);
}

// The least a thread that looks every 20 ms can cost: it only waits.
struct Waiter {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    // Set up in BM_IdleWaiter, because the clock it waits on can only be chosen through an
    // attribute at initialization.
    pthread_cond_t cond{};
    // Read and written only with mutex held.
    bool stop = false;
};

// Holds the mutex except inside pthread_cond_timedwait, so once the loop is running, stop can
// change only while this thread waits.
void* WaitInTurns(void* argument) {
    auto* waiter = static_cast<Waiter*>(argument);
    pthread_mutex_lock(&waiter->mutex);
    while (!waiter->stop) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += 20 * 1000000L;
        // A nanosecond part of a full second or more would make the wait fail at once and the loop
        // spin. 990000000 + 20000000 carries over to one more second and 10000000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // The result isn't needed: a timeout, a signal and a spurious wakeup all lead back to the
        // test of stop.
        pthread_cond_timedwait(&waiter->cond, &waiter->mutex, &deadline);
    }
    pthread_mutex_unlock(&waiter->mutex);
    return nullptr;
}

void BM_IdleWaiter(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Waiter waiter;
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        // Condition variables wait on CLOCK_REALTIME by default, while WaitInTurns computes its
        // deadlines from CLOCK_MONOTONIC. The two have to agree.
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&waiter.cond, &attr);
        pthread_condattr_destroy(&attr);
        pthread_t thread{};
        if (pthread_create(&thread, nullptr, &WaitInTurns, &waiter) != 0) {
            state.SkipWithError("pthread_create failed");
            break;
        }
        // Lets the thread's start pass before measuring, with the same 100 ms that BM_IdleWorker
        // uses.
        kovbench::SleepMs(100);
        const kovbench::IdleCost cost = kovbench::MeasureIdle(seconds);
        // With the mutex held, the change can't fall between the thread's test of stop and its
        // wait, where the signal would be lost.
        pthread_mutex_lock(&waiter.mutex);
        waiter.stop = true;
        pthread_cond_signal(&waiter.cond);
        pthread_mutex_unlock(&waiter.mutex);
        // The thread works on waiter, a local of this iteration, so it must have ended before the
        // condition variable is destroyed and the scope is left.
        pthread_join(thread, nullptr);
        pthread_cond_destroy(&waiter.cond);
        kovbench::ReportIdle(state, cost);
    }
}

// Copies one run of samples: index 9 with size 1000 takes elements 9000 to 9999. The caller must
// keep that range inside the vector, as it isn't checked.
std::vector<double> Block(const std::vector<double>& samples, std::size_t index, std::size_t size) {
    const auto from = samples.begin() + static_cast<std::ptrdiff_t>(index * size);
    return {from, from + static_cast<std::ptrdiff_t>(size)};
}

// Many handlers one after another, as a host showing one per file would.
// Each cycle is followed by a bare thread create and join, so that a change
// in the machine's speed over the run shows in both.
void BM_Cycles(benchmark::State& state) {
    constexpr std::size_t kCycles = 10000;
    constexpr std::size_t kBlock = 1000;
    // Ten blocks, published as block1 to block10. PrintSummary in main.cpp reads them by those
    // names and also counts to 10, so a change here must be made there too.
    constexpr std::size_t kBlocks = kCycles / kBlock;
    for (auto _ : state) {
        // Allocated and zeroed in full before the first cycle, so the samples themselves add
        // nothing to heap or resident memory between the first and last readings.
        std::vector<double> cycleUs(kCycles), joinUs(kCycles);
        long hwmFirst = 0, rssFirst = 0, threadsFirst = 0;
        long long heapFirst = 0;
        std::int64_t total = 0;
        for (std::size_t i = 0; i < kCycles; ++i) {
            KOVSysProgressHandle handle = nullptr;
            const std::int64_t t0 = kovbench::NowNs();
            std::int32_t rc = KOVSysProgressHandlerCreateSHW(&handle, kovbench::Title(), 100);
            rc |= KOVSysProgressHandlerUpdate(handle, 50);
            rc |= KOVSysProgressHandlerDelete(&handle);
            // Ends the handler's cycle and starts the join sample, so the two spans meet without a
            // gap.
            const std::int64_t t1 = kovbench::NowNs();
            pthread_t thread{};
            if (rc != 0 || pthread_create(&thread, nullptr, &Nothing, nullptr) != 0) {
                state.SkipWithError("Create, Update, Delete or pthread_create failed");
                return;
            }
            pthread_join(thread, nullptr);
            const std::int64_t t2 = kovbench::NowNs();
            cycleUs[i] = static_cast<double>(t1 - t0) / 1e3;
            joinUs[i] = static_cast<double>(t2 - t1) / 1e3;
            total += t1 - t0;
            // True at i = 999. Taking the first figures after a full block, not before any cycle,
            // puts one-time allocations into both readings and leaves only what grows with further
            // cycles.
            if (i + 1 == kBlock) {
                heapFirst = kovbench::HeapInUse();
                threadsFirst = kovbench::CountEntries("task");
                hwmFirst = kovbench::StatusKb("VmHWM");
                rssFirst = kovbench::StatusKb("VmRSS");
            }
        }
        // Read before the counters are filled below, since their names and map entries would add
        // to the heap figure.
        const long long heapLast = kovbench::HeapInUse();
        const long threadsLast = kovbench::CountEntries("task");
        const long hwmLast = kovbench::StatusKb("VmHWM");
        const long rssLast = kovbench::StatusKb("VmRSS");
        // Only the handler cycles count as the iteration's time; the bare thread joins are left
        // out.
        state.SetIterationTime(static_cast<double>(total) * 1e-9);
        for (std::size_t block = 0; block < kBlocks; ++block) {
            const std::string name = "block" + std::to_string(block + 1);
            state.counters[name + "_p50_us"] = kovbench::Percentile(Block(cycleUs, block, kBlock), 50);
            state.counters[name + "_join_p50_us"] = kovbench::Percentile(Block(joinUs, block, kBlock), 50);
        }
        // The means stand beside the medians because a few very slow cycles raise a mean but leave
        // a median unchanged.
        state.counters["first_mean_us"] = kovbench::Mean(Block(cycleUs, 0, kBlock));
        state.counters["last_mean_us"] = kovbench::Mean(Block(cycleUs, kBlocks - 1, kBlock));
        state.counters["hwm_first_kb"] = static_cast<double>(hwmFirst);
        state.counters["hwm_last_kb"] = static_cast<double>(hwmLast);
        state.counters["rss_first_kb"] = static_cast<double>(rssFirst);
        state.counters["rss_last_kb"] = static_cast<double>(rssLast);
        state.counters["heap_first_bytes"] = static_cast<double>(heapFirst);
        state.counters["heap_last_bytes"] = static_cast<double>(heapLast);
        state.counters["threads_first"] = static_cast<double>(threadsFirst);
        state.counters["threads_last"] = static_cast<double>(threadsLast);
    }
}

}  // namespace

// UseManualTime makes the library take the values given to SetIterationTime instead of its own
// clock.
BENCHMARK(BM_ThreadCreateJoin)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The second argument becomes part of the name, giving BM_CreateDelete/console_at_once, under
// which PrintSummary looks the result up.
BENCHMARK_CAPTURE(BM_CreateDelete, console_at_once, &KOVSysProgressHandlerCreateSHW, 100, 0)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// Each iteration sleeps 5 ms, so 200 of them already add about a second to the run, hence fewer
// than above.
BENCHMARK_CAPTURE(BM_CreateDelete, console_running, &KOVSysProgressHandlerCreateSHW, 100, 5)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateDelete, dialog_at_once, &KOVSysProgressHandlerCreateUIW, 1, 0)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateDelete, dialog_running, &KOVSysProgressHandlerCreateUIW, 1, 5)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// The argument is the number of idle seconds. One iteration is enough, and ReportIdle assigns its
// counters, so another iteration would overwrite the values of the one before.
BENCHMARK(BM_IdleWorker)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWaiter)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cycles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
