// SPDX-License-Identifier: MIT
// Update against the least a store can cost: inline, and through a call into
// a shared library of the same signature.
#include "BenchSupport.h"
#include "floor/FloorStore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr int kRepetitions = 15;
constexpr double kMinTimeS = 0.1;

using StoreFn = decltype(&KOVSysProgressHandlerUpdate);

alignas(64) std::atomic<std::uint32_t> g_slot{0};
alignas(64) std::atomic<std::uint32_t> g_shared{0};

KOVSysProgressHandle Slot(std::atomic<std::uint32_t>& slot) {
    return reinterpret_cast<KOVSysProgressHandle>(&slot);
}

// A live console handler, as a host has one while it updates; its worker
// draws to /dev/null every 20 ms meanwhile.
KOVSysProgressHandle g_handle = nullptr;

void OpenHandle(const benchmark::State&) {
    if (g_handle == nullptr) KOVSysProgressHandlerCreateSHW(&g_handle, kovbench::Title(), INT32_MAX);
}

void CloseHandle(const benchmark::State&) {
    if (g_handle != nullptr) KOVSysProgressHandlerDelete(&g_handle);
}

// Direct calls, as a host compiles them: each benchmark has its own loop and
// call site, so where the linker puts them moves the figure a little.
void BM_InlineStore(benchmark::State& state) {
    std::uint32_t v = 0;
    for (auto _ : state) g_slot.store(v++, std::memory_order_release);
}

void BM_FloorStore(benchmark::State& state) {
    const KOVSysProgressHandle slot = Slot(g_slot);
    std::uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(KovsysBenchFloorStore(slot, static_cast<std::int32_t>(v++)));
}

void BM_Update(benchmark::State& state) {
    const KOVSysProgressHandle handle = g_handle;
    if (handle == nullptr) {
        state.SkipWithError("no handler");
        return;
    }
    std::uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(KOVSysProgressHandlerUpdate(handle, static_cast<std::int32_t>(v++)));
}

// One loop and one call site for both callees, so that only the function
// called differs.
[[gnu::noinline]] void CallLoop(benchmark::State& state, StoreFn store, KOVSysProgressHandle target) {
    std::uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(store(target, static_cast<std::int32_t>(v++)));
}

void BM_FloorStoreSameSite(benchmark::State& state) { CallLoop(state, &KovsysBenchFloorStore, Slot(g_slot)); }

void BM_UpdateSameSite(benchmark::State& state) {
    if (g_handle == nullptr) {
        state.SkipWithError("no handler");
        return;
    }
    CallLoop(state, &KOVSysProgressHandlerUpdate, g_handle);
}

// Eight threads on one cache line.
void BM_SharedInlineStore(benchmark::State& state) {
    std::uint32_t v = 0;
    for (auto _ : state) g_shared.store(v++, std::memory_order_release);
}

// The bare store plus one store of the thread's own: enough to break up the
// run of stores to the shared line, as a call's return address does.
void BM_SharedInlineStoreAndPrivate(benchmark::State& state) {
    std::uint32_t v = 0;
    volatile std::uint32_t mine = 0;
    for (auto _ : state) {
        g_shared.store(v++, std::memory_order_release);
        mine = v;
    }
    benchmark::DoNotOptimize(static_cast<std::uint32_t>(mine));
}

void BM_SharedFloorStore(benchmark::State& state) {
    const KOVSysProgressHandle slot = Slot(g_shared);
    std::uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(KovsysBenchFloorStore(slot, static_cast<std::int32_t>(v++)));
}

void BM_SharedUpdate(benchmark::State& state) {
    const KOVSysProgressHandle handle = g_handle;
    if (handle == nullptr) {
        state.SkipWithError("no handler");
        return;
    }
    std::uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(KOVSysProgressHandlerUpdate(handle, static_cast<std::int32_t>(v++)));
}

}  // namespace

BENCHMARK(BM_InlineStore)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_FloorStore)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_Update)->Setup(OpenHandle)->Teardown(CloseHandle)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_FloorStoreSameSite)->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_UpdateSameSite)
    ->Setup(OpenHandle)
    ->Teardown(CloseHandle)
    ->MinTime(kMinTimeS)
    ->Repetitions(kRepetitions);

BENCHMARK(BM_SharedInlineStore)->Threads(8)->UseRealTime()->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_SharedInlineStoreAndPrivate)->Threads(8)->UseRealTime()->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_SharedFloorStore)->Threads(8)->UseRealTime()->MinTime(kMinTimeS)->Repetitions(kRepetitions);
BENCHMARK(BM_SharedUpdate)
    ->Setup(OpenHandle)
    ->Teardown(CloseHandle)
    ->Threads(8)
    ->UseRealTime()
    ->MinTime(kMinTimeS)
    ->Repetitions(kRepetitions);
