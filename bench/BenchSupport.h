// SPDX-License-Identifier: MIT
// Clocks, process figures and small statistics for the benchmarks.
#pragma once

#include "KOVSysProgressHandler.h"
#include "Stats.h"

#include <cstdint>
#include <vector>

namespace benchmark {
class State;
}

namespace kovbench {

// Points file descriptor 1 at /dev/null, or at the file $KOVSYS_BENCH_STDOUT
// names, for the whole run: the console display writes there, the reports go
// to stderr or a file.
bool SilenceStdout();

std::int64_t NowNs();
// CPU time of every thread of the process.
std::int64_t ProcessCpuNs();
void SleepMs(int milliseconds);

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when absent.
long StatusKb(const char* field);
// Bytes malloc has handed out and not had back, over all arenas (chunks
// parked in a thread's cache count as handed out). The probes here don't
// allocate, so they don't move it.
long long HeapInUse();
// Entries in a /proc/self folder ("task": threads, "fd": open files); -1 on error.
long CountEntries(const char* folder);
// Bytes the process has passed to write() so far, whatever the target
// (/dev/null included); -1 when the kernel doesn't count them.
long long WrittenBytes();

// What the whole process spent while the calling thread slept.
struct IdleCost {
    double wallNs;
    double cpuNs;
    long long bytes;  // written meanwhile; -1 when the kernel doesn't count them
};
// Sleeps `seconds` and measures the process around the sleep.
IdleCost MeasureIdle(int seconds);
// The sleep as the iteration's time, and the cpu_percent, cpu_us_per_s and
// bytes_per_s counters.
void ReportIdle(benchmark::State& state, const IdleCost& cost);

using CreateFn = std::int32_t (*)(KOVSysProgressHandle*, const KOVSysWideChar*, std::int32_t);
// One handler made by `create`, its count standing still at 500 of 1000,
// left alone for state.range(0) seconds once settleMs have passed.
void StillHandler(benchmark::State& state, CreateFn create, int settleMs);

double Mean(const std::vector<double>& samples);

const KOVSysWideChar* Title();

}  // namespace kovbench
