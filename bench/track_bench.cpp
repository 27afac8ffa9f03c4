// SPDX-License-Identifier: MIT
// kovsys::track over a std::vector<int> against the loop a host writes by
// hand: a range-for that calls Update after each element, and the same loop
// without Update. Each iteration walks the whole vector, Create and Delete of
// the tracked view included.
#include "BenchSupport.h"

#include <KOVSysProgressHandler.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

constexpr int kRepetitions = 15;
constexpr double kMinTimeS = 0.1;
constexpr std::size_t kElements = std::size_t{1} << 20;

const std::vector<int>& Elements() {
    static const std::vector<int> elements = [] {
        std::vector<int> v(kElements);
        std::iota(v.begin(), v.end(), 0);
        return v;
    }();
    return elements;
}

void PerElement(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kElements));
    state.counters["elements"] = static_cast<double>(kElements);
}

// Shown whatever standard output is; and not shown, as where it is no terminal.
void BM_TrackVector(benchmark::State& state, kovsys::Show show) {
    const std::vector<int>& elements = Elements();
    for (auto _ : state) {
        long long sum = 0;
        for (int n : kovsys::track(elements, "track", show)) sum += n;
        benchmark::DoNotOptimize(sum);
    }
    PerElement(state);
}

// The handler is the same kind, made outside the timed loop: this is the
// cheapest a host can report every element.
void BM_LoopWithUpdate(benchmark::State& state) {
    const std::vector<int>& elements = Elements();
    KOVSysProgressHandle handle = nullptr;
    if (KOVSysProgressHandlerCreateSHW(&handle, kovbench::Title(), static_cast<std::int32_t>(kElements)) != 0) {
        if (handle != nullptr) KOVSysProgressHandlerDelete(&handle);
        state.SkipWithError("no handler");
        return;
    }
    for (auto _ : state) {
        long long sum = 0;
        std::int32_t done = 0;
        for (int n : elements) {
            sum += n;
            KOVSysProgressHandlerUpdate(handle, ++done);
        }
        benchmark::DoNotOptimize(sum);
    }
    KOVSysProgressHandlerDelete(&handle);
    PerElement(state);
}

void BM_LoopAlone(benchmark::State& state) {
    const std::vector<int>& elements = Elements();
    for (auto _ : state) {
        long long sum = 0;
        for (int n : elements) {
            sum += n;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(sum);
    }
    PerElement(state);
}

}  // namespace

BENCHMARK_CAPTURE(BM_TrackVector, shown, kovsys::Show::Always)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_TrackVector, not_shown, kovsys::Show::Never)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_LoopWithUpdate)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_LoopAlone)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
