// SPDX-License-Identifier: MIT
#include "BenchSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kovbench {

// Redirects standard output, reads clocks, and takes memory, thread and I/O figures from malloc
// and /proc/self for the benchmarks. MeasureIdle brackets a sleep with two readings of CPU time
// and written bytes, StillHandler runs it over a handler whose count stands still, and ReportIdle
// turns the differences into counters. The /proc readers work in stack buffers and return -1 when
// a figure can't be had, which MeasureIdle and ReportIdle carry through to the bytes counter.
bool SilenceStdout() {
    // Text still buffered in stdio would otherwise be flushed after the switch and land in the new
    // target.
    std::fflush(stdout);
    // KOVSYS_BENCH_STDOUT names a file to take the console's output instead,
    // for figures with a real sink behind the bar.
    const char* sink = std::getenv("KOVSYS_BENCH_STDOUT");
    // An empty variable counts as unset. A named file is emptied first, or created if it isn't
    // there.
    const int null = sink != nullptr && *sink != 0 ? open(sink, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                                                   : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return false;
    const bool ok = dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
    close(null);
    return ok;
}

namespace {

std::int64_t ClockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

std::int64_t NowNs() { return ClockNs(CLOCK_MONOTONIC); }
std::int64_t ProcessCpuNs() { return ClockNs(CLOCK_PROCESS_CPUTIME_ID); }

void SleepMs(int milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns, since nanosleep rejects a nanosecond part of a full
    // second or more.
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early with the time left written back into wait, so the next turn
    // sleeps only the remainder.
    while (nanosleep(&wait, &wait) != 0) {
    }
}

namespace {

// Reads a small /proc file into buffer without touching the heap, so that
// reading a figure doesn't change the heap figure.
bool ReadSmallFile(const char* path, char* buffer, std::size_t capacity) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t used = 0;
    for (;;) {
        // One byte is held back for the terminating zero. A file may arrive in several pieces, so
        // reading goes on until end of file, an error or a full buffer.
        const ssize_t n = read(fd, buffer + used, capacity - 1 - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
        if (used + 1 >= capacity) break;
    }
    close(fd);
    buffer[used] = 0;
    return used > 0;
}

// The number after "field:" in a "field: value" file; -1 when absent.
long long Field(const char* path, const char* field) {
    char text[8192];
    if (!ReadSmallFile(path, text, sizeof text)) return -1;
    const std::size_t n = std::strlen(field);
    for (const char* line = text; *line != 0;) {
        // The colon test keeps a field from matching a longer name that begins with it. strtoll
        // skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') return std::strtoll(line + n + 1, nullptr, 10);
        const char* next = std::strchr(line, '\n');
        if (next == nullptr) break;
        line = next + 1;
    }
    return -1;
}

}  // namespace

long StatusKb(const char* field) { return static_cast<long>(Field("/proc/self/status", field)); }

long long HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // uordblks covers the chunks in use inside the arenas, hblkhd those that malloc mapped on
    // their own for large requests.
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

long CountEntries(const char* folder) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/%s", folder);
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    alignas(8) char buffer[8192];
    long n = 0;
    for (;;) {
        // The raw system call fills a stack buffer, where opendir would allocate and move the heap
        // figure.
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            // Leaves out "." and "..". For "fd", the descriptor opened above is in the count too.
            if (entry->d_name[0] != '.') ++n;
            offset += entry->d_reclen;
        }
    }
    close(fd);
    return n;
}

long long WrittenBytes() { return Field("/proc/self/io", "wchar"); }

IdleCost MeasureIdle(int seconds) {
    const std::int64_t cpu0 = ProcessCpuNs();
    const long long bytes0 = WrittenBytes();
    // The wall clock is read innermost, so t1 - t0 spans the sleep alone, without the /proc
    // readings around it.
    const std::int64_t t0 = NowNs();
    SleepMs(seconds * 1000);
    const std::int64_t t1 = NowNs();
    const long long bytes1 = WrittenBytes();
    const std::int64_t cpu1 = ProcessCpuNs();
    return {static_cast<double>(t1 - t0), static_cast<double>(cpu1 - cpu0),
            bytes0 < 0 || bytes1 < 0 ? -1 : bytes1 - bytes0};
}

void ReportIdle(benchmark::State& state, const IdleCost& cost) {
    state.SetIterationTime(cost.wallNs * 1e-9);
    // With 3e9 ns of wall time and 6e6 ns of CPU, this gives 0.2 percent and, below, 2000 us per
    // s.
    state.counters["cpu_percent"] = 100.0 * cost.cpuNs / cost.wallNs;
    state.counters["cpu_us_per_s"] = cost.cpuNs / 1e3 / (cost.wallNs * 1e-9);
    state.counters["bytes_per_s"] = cost.bytes < 0 ? -1.0 : static_cast<double>(cost.bytes) / (cost.wallNs * 1e-9);
}

void StillHandler(benchmark::State& state, CreateFn create, int settleMs) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KOVSysProgressHandle handle = nullptr;
        if (create(&handle, Title(), 1000) != 0) {
            state.SkipWithError("Create failed");
            KOVSysProgressHandlerDelete(&handle);
            break;
        }
        KOVSysProgressHandlerUpdate(handle, 500);
        SleepMs(settleMs);
        const IdleCost cost = MeasureIdle(seconds);
        // Comes after the last reading in MeasureIdle, so closing the handler isn't charged to the
        // idle time.
        KOVSysProgressHandlerDelete(&handle);
        ReportIdle(state, cost);
    }
}

double Mean(const std::vector<double>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (double s : samples) sum += s;
    return sum / static_cast<double>(samples.size());
}

const KOVSysWideChar* Title() {
    static const KOVSysWideChar title[] = u"Benchmark";
    return title;
}

}  // namespace kovbench
