// SPDX-License-Identifier: MIT
// The console display of two or more builds side by side, as one timed run:
// Create+Update+Delete with Delete right after Create, Delete of a handler
// whose worker has drawn a few passes, and the CPU of a handler whose count
// stands still. Every figure is taken on /dev/null and on a pseudo-terminal
// that a thread of this program reads, and the libraries take turns round by
// round, so drift on a shared machine hits them alike. Libraries are loaded
// by path, so an older build can run beside this one:
//   kovsys_console_measure ROUNDS STILL_SECONDS NAME=LIBRARY.so...
// e.g. with the build of an older commit made by git archive and cmake:
//   build/bench/bin/kovsys_console_measure 10 2 before=old/libKOVSysProgressHandler.so
//       now=build/bench/lib/libKOVSysProgressHandler.so
// Reports go to stderr. Nothing passes or fails on a figure.
#include "LoadedLibraries.h"
#include "Stats.h"

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kovbench::CpuSeconds;
using Library = kovbench::LoadedLibrary;
std::int64_t NowNs() { return kovbench::MonotonicNs(); }
void SleepMs(int ms) { kovbench::SleepFor(ms); }

enum class Output { DevNull, Terminal };
const char* OutputName(Output o) { return o == Output::DevNull ? "/dev/null" : "a pty"; }

struct Condition {
    const Library* library;
    Output output;
    std::vector<double> cycleUs, deleteUs, cpuPercent;
};

// A pseudo-terminal whose master side a thread drains, as a terminal would.
class Terminal {
public:
    Terminal() {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 120;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        if (pthread_create(&reader_, nullptr, &Drain, this) != 0) return;
        running_ = true;
    }
    ~Terminal() {
        if (running_) {
            stop_ = true;
            close(slave_);
            pthread_join(reader_, nullptr);
        }
        if (master_ >= 0) close(master_);
    }
    bool Ok() const { return running_; }
    int slave() const { return slave_; }

private:
    static void* Drain(void* self) {
        auto* t = static_cast<Terminal*>(self);
        char chunk[4096];
        while (!t->stop_ && read(t->master_, chunk, sizeof chunk) > 0) {
        }
        return nullptr;
    }
    int master_ = -1, slave_ = -1;
    pthread_t reader_{};
    std::atomic<bool> stop_{false};
    bool running_ = false;
};

double Median(const std::vector<double>& v) { return kovbench::Percentile(v, 50); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROUNDS STILL_SECONDS NAME=LIBRARY.so...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const int stillSeconds = std::atoi(argv[2]);
    std::vector<Library> libraries;
    if (!kovbench::LoadLibraries(argc, argv, 3, "KOVSysProgressHandlerCreateSHW", libraries)) return 1;
    Terminal terminal;
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (!terminal.Ok() || devNull < 0) {
        std::fprintf(stderr, "no pseudo-terminal or /dev/null\n");
        return 1;
    }
    std::vector<Condition> conditions;
    for (Output o : {Output::DevNull, Output::Terminal}) {
        for (const Library& l : libraries) conditions.push_back({&l, o, {}, {}, {}});
    }
    const char16_t title[] = u"Measuring";
    constexpr int kCycles = 200;   // per condition and round
    constexpr int kDeletes = 10;   // per condition and round

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < conditions.size(); ++k) {
            // Alternate the order of the libraries from round to round.
            Condition& c = conditions[round % 2 == 0 ? k : conditions.size() - 1 - k];
            dup2(c.output == Output::DevNull ? devNull : terminal.slave(), 1);
            for (int i = 0; i < kCycles; ++i) {
                void* handle = nullptr;
                const std::int64_t t0 = NowNs();
                int rc = c.library->create(&handle, title, 100);
                rc |= c.library->update(handle, 50);
                rc |= c.library->destroy(&handle);
                const std::int64_t t1 = NowNs();
                if (rc != 0) return 1;
                c.cycleUs.push_back(static_cast<double>(t1 - t0) / 1e3);
            }
            for (int i = 0; i < kDeletes; ++i) {
                void* handle = nullptr;
                if (c.library->create(&handle, title, 100) != 0) return 1;
                c.library->update(handle, 50);
                SleepMs(50);  // the title and a few passes drawn
                const std::int64_t t0 = NowNs();
                if (c.library->destroy(&handle) != 0) return 1;
                c.deleteUs.push_back(static_cast<double>(NowNs() - t0) / 1e3);
            }
            if (stillSeconds > 0) {
                void* handle = nullptr;
                if (c.library->create(&handle, title, 1000) != 0) return 1;
                c.library->update(handle, 500);
                SleepMs(100);
                const double cpu0 = CpuSeconds();
                const std::int64_t t0 = NowNs();
                SleepMs(stillSeconds * 1000);
                const double cpu = CpuSeconds() - cpu0;
                const double wall = static_cast<double>(NowNs() - t0) / 1e9;
                c.library->destroy(&handle);
                c.cpuPercent.push_back(100.0 * cpu / wall);
            }
        }
    }
    dup2(devNull, 1);

    std::fprintf(stderr, "%d rounds; per round and condition %d Create+Update+Delete cycles, %d Deletes after 50 ms, "
                         "%d s of a still count\n\n",
                 rounds, kCycles, kDeletes, stillSeconds);
    std::fprintf(stderr, "| Output | Library | Create+Update+Delete p50 us | Delete after 50 ms p50 / p99 us | "
                         "CPU, still count, median %% of a core |\n|---|---|---|---|---|\n");
    for (const Condition& c : conditions) {
        std::fprintf(stderr, "| %s | %s | %.1f | %.1f / %.1f | %.3f |\n", OutputName(c.output), c.library->name.c_str(),
                     Median(c.cycleUs), Median(c.deleteUs), kovbench::Percentile(c.deleteUs, 99),
                     Median(c.cpuPercent));
    }
    // Each library against the first, output by output.
    std::fprintf(stderr, "\nRatios against %s (medians):\n", libraries.front().name.c_str());
    for (std::size_t base = 0; base < conditions.size(); base += libraries.size()) {
        const Condition& b = conditions[base];
        for (std::size_t i = 1; i < libraries.size(); ++i) {
            const Condition& c = conditions[base + i];
            std::fprintf(stderr, "  %s, %s: cycle %.3fx, Delete %.3fx, CPU %.3fx\n", OutputName(c.output),
                         c.library->name.c_str(), Median(c.cycleUs) / Median(b.cycleUs),
                         Median(c.deleteUs) / Median(b.deleteUs), Median(c.cpuPercent) / Median(b.cpuPercent));
        }
    }
    close(devNull);
    return 0;
}
