// SPDX-License-Identifier: MIT
// The X11 window of two builds of the library side by side, in one
// interleaved run on one display: Create until the window is mapped, Delete
// until it returns, the CPU of a still window and of one whose count changes
// every millisecond (the process's own; the X server's is not counted), the
// resident memory of a
// process with one window open (a fresh process for each sample), and a
// whole program's start until its window is mapped (the builds' demo hosts,
// and any other command, such as zenity --progress). Libraries are loaded by
// path, so that an older build can run beside this one.
//   kovsys_x11_measure CYCLES STILL_SECONDS NAME=LIBRARY.so... [--start NAME=COMMAND...]
//   kovsys_x11_measure --resident LIBRARY.so   (one sample, printed in kB)
// Not a test: nothing passes or fails on a figure (scripts/measure-x11.sh).
#include "LoadedLibraries.h"
#include "MapWatch.h"
#include "Stats.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::int64_t NowNs() { return kovbench::MapWatch::NowNs(); }
void SleepMs(int ms) { kovbench::SleepFor(ms); }
using kovbench::CpuSeconds;
using kovbench::ResidentKb;

struct Library {
    std::string name, path;
    int (*create)(void**, const char16_t*, int) = nullptr;
    int (*update)(void*, int) = nullptr;
    int (*destroy)(void**) = nullptr;
    std::vector<double> mapMs, deleteMs, residentKb;
    double cpu = 0, seconds = 0;          // a still count
    double busyCpu = 0, busySeconds = 0;  // a count that changes every millisecond
    double serverStill = 0, serverBusy = 0;  // the X server's CPU meanwhile
};

bool Load(Library& l) {
    void* so = dlopen(l.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    l.create = reinterpret_cast<decltype(l.create)>(dlsym(so, "KOVSysProgressHandlerCreateUIW"));
    l.update = reinterpret_cast<decltype(l.update)>(dlsym(so, "KOVSysProgressHandlerUpdate"));
    l.destroy = reinterpret_cast<decltype(l.destroy)>(dlsym(so, "KOVSysProgressHandlerDelete"));
    return l.create != nullptr && l.update != nullptr && l.destroy != nullptr;
}

using kovbench::MapWatch;

const char16_t kTitle[] = u"Measuring";

// One process, one library, one window: its resident set once the window
// is mapped and drawn.
int Resident(const char* path) {
    Library l;
    l.path = path;
    MapWatch watch;
    if (!Load(l) || !watch.Ok()) return 1;
    watch.Drain();
    void* handle = nullptr;
    if (l.create(&handle, kTitle, 1000) != 0) return 1;
    l.update(handle, 330);
    const bool mapped = watch.NextMapNs(10000) >= 0;
    SleepMs(300);
    const long kb = ResidentKb();
    l.destroy(&handle);
    if (!mapped) return 1;
    std::printf("%ld\n", kb);
    return 0;
}

// A fresh process of this program for one resident sample.
double ResidentSample(const char* self, const std::string& library) {
    std::string command = std::string(self) + " --resident " + library;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    long kb = -1;
    if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
    pclose(p);
    return static_cast<double>(kb);
}

struct Start {
    std::string name, command;
    std::vector<double> mapMs;
};

// A whole program, from its start until its first window is mapped.
double StartToMapped(MapWatch& watch, const std::string& command) {
    watch.Drain();
    const std::int64_t t0 = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::int64_t mapped = watch.NextMapNs(10000);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return mapped < 0 ? -1 : static_cast<double>(mapped - t0) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--resident") == 0) return Resident(argv[2]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CYCLES STILL_SECONDS NAME=LIBRARY.so... [--start NAME=COMMAND...]\n", argv[0]);
        return 2;
    }
    const int cycles = std::atoi(argv[1]);
    const int stillSeconds = std::atoi(argv[2]);
    std::vector<Library> libraries;
    std::vector<Start> starts;
    bool startsNow = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--start") == 0) {
            startsNow = true;
            continue;
        }
        const char* eq = std::strchr(argv[i], '=');
        if (eq == nullptr) return 2;
        const std::string name(argv[i], static_cast<std::size_t>(eq - argv[i]));
        if (startsNow) {
            starts.push_back({name, eq + 1, {}});
        } else {
            libraries.push_back(Library{});
            libraries.back().name = name;
            libraries.back().path = eq + 1;
        }
    }
    for (Library& l : libraries) {
        if (!Load(l)) return 1;
    }
    MapWatch watch;
    if (!watch.Ok()) {
        std::fprintf(stderr, "needs DISPLAY (scripts/with-xvfb)\n");
        return 1;
    }

    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (Library& l : libraries) {
            watch.Drain();
            void* handle = nullptr;
            const std::int64_t t0 = NowNs();
            if (l.create(&handle, kTitle, 1000) != 0) return 1;
            const std::int64_t mapped = watch.NextMapNs(10000);
            SleepMs(30);
            const std::int64_t t2 = NowNs();
            l.destroy(&handle);
            const std::int64_t t3 = NowNs();
            if (mapped < 0) return 1;
            l.mapMs.push_back(static_cast<double>(mapped - t0) / 1e6);
            l.deleteMs.push_back(static_cast<double>(t3 - t2) / 1e6);
        }
        for (Library& l : libraries) l.residentKb.push_back(ResidentSample(argv[0], l.path));
        for (Start& s : starts) s.mapMs.push_back(StartToMapped(watch, s.command));
    }
    // Still windows: a second to open, then the count stands still.
    for (int round = 0; round < 3 && stillSeconds > 0; ++round) {
        for (Library& l : libraries) {
            void* handle = nullptr;
            if (l.create(&handle, kTitle, 1000) != 0) return 1;
            l.update(handle, 500);
            SleepMs(1000);
            const double before = CpuSeconds(), server = watch.ServerCpuSeconds();
            const std::int64_t t0 = NowNs();
            SleepMs(stillSeconds * 1000);
            l.cpu += CpuSeconds() - before;
            l.serverStill += watch.ServerCpuSeconds() - server;
            l.seconds += static_cast<double>(NowNs() - t0) / 1e9;
            l.destroy(&handle);
        }
    }

    // Busy windows: the count changes every millisecond, so that the
    // window repaints its status line and bar as often as it can.
    for (int round = 0; round < 3 && stillSeconds > 0; ++round) {
        for (Library& l : libraries) {
            void* handle = nullptr;
            if (l.create(&handle, kTitle, 1 << 30) != 0) return 1;
            SleepMs(1000);
            const double before = CpuSeconds(), server = watch.ServerCpuSeconds();
            const std::int64_t t0 = NowNs();
            for (int i = 0; NowNs() - t0 < static_cast<std::int64_t>(stillSeconds) * 1000000000; ++i) {
                l.update(handle, i * 1024);
                SleepMs(1);
            }
            l.busyCpu += CpuSeconds() - before;
            l.serverBusy += watch.ServerCpuSeconds() - server;
            l.busySeconds += static_cast<double>(NowNs() - t0) / 1e9;
            l.destroy(&handle);
        }
    }

    const auto share = [](double cpu, double seconds) { return seconds > 0 ? 100.0 * cpu / seconds : 0.0; };
    std::printf("| Build | Create to mapped p50 (p90), ms | Delete p50 (p90), ms | Still window CPU, %% of a core"
                " (X server's) | Busy window CPU, %% of a core (X server's) | Resident set, one window, p50 (p90), kB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Library& l : libraries) {
        std::printf("| %s | %.2f (%.2f) | %.2f (%.2f) | %.3f (%.2f) | %.2f (%.2f) | %.0f (%.0f) |\n", l.name.c_str(),
                    kovbench::Percentile(l.mapMs, 50), kovbench::Percentile(l.mapMs, 90),
                    kovbench::Percentile(l.deleteMs, 50), kovbench::Percentile(l.deleteMs, 90),
                    share(l.cpu, l.seconds), share(l.serverStill, l.seconds), share(l.busyCpu, l.busySeconds),
                    share(l.serverBusy, l.busySeconds), kovbench::Percentile(l.residentKb, 50),
                    kovbench::Percentile(l.residentKb, 90));
    }
    if (!starts.empty()) {
        std::printf("\n| Program | Start to mapped p50 (p90), ms |\n|---|---|\n");
        for (const Start& s : starts) {
            std::printf("| %s | %.1f (%.1f) |\n", s.name.c_str(), kovbench::Percentile(s.mapMs, 50),
                        kovbench::Percentile(s.mapMs, 90));
        }
    }
    return 0;
}
