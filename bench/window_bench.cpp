// SPDX-License-Identifier: MIT
// The progress window on a display (scripts/bench.sh runs the benchmarks
// under a private Xvfb): what an open window with a still count costs the
// host, how long Create takes to a mapped window, and Delete's latency. The
// console's BM_IdleWorker is the yardstick of the same run.
#include "BenchSupport.h"
#include "MapWatch.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kovbench::MapWatch;

// Create, the window mapped, a moment open, Delete; percentiles of each.
void BM_WindowCreateMapDelete(benchmark::State& state) {
    MapWatch watch;
    if (!watch.Ok()) {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<double> mapMs, deleteMs;
    for (auto _ : state) {
        watch.Drain();
        KOVSysProgressHandle handle = nullptr;
        const std::int64_t t0 = kovbench::NowNs();
        if (KOVSysProgressHandlerCreateUIW(&handle, kovbench::Title(), 100) != 0) {
            state.SkipWithError("Create failed");
            KOVSysProgressHandlerDelete(&handle);
            break;
        }
        const std::int64_t mapped = watch.NextMapNs(10000);
        KOVSysProgressHandlerUpdate(handle, 40);
        kovbench::SleepMs(50);
        const std::int64_t t2 = kovbench::NowNs();
        KOVSysProgressHandlerDelete(&handle);
        const std::int64_t t3 = kovbench::NowNs();
        if (mapped < 0) {
            state.SkipWithError("no window was mapped");
            break;
        }
        state.SetIterationTime(static_cast<double>(mapped - t0 + t3 - t2) * 1e-9);
        mapMs.push_back(static_cast<double>(mapped - t0) / 1e6);
        deleteMs.push_back(static_cast<double>(t3 - t2) / 1e6);
    }
    state.counters["map_p50_ms"] = kovbench::Percentile(mapMs, 50);
    state.counters["map_p99_ms"] = kovbench::Percentile(mapMs, 99);
    state.counters["delete_p50_ms"] = kovbench::Percentile(deleteMs, 50);
    state.counters["delete_p99_ms"] = kovbench::Percentile(deleteMs, 99);
}

// One open window whose count stands still, left alone for a few seconds.
// It doesn't wait for the window to map, so the same binary run against a
// library without a window system measures the loop alone.
void BM_WindowStillCount(benchmark::State& state) {
    // 500 ms: open, drawn, past its first lines.
    kovbench::StillHandler(state, &KOVSysProgressHandlerCreateUIW, 500);
}

}  // namespace

BENCHMARK(BM_WindowCreateMapDelete)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStillCount)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
