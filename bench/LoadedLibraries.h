// SPDX-License-Identifier: MIT
// Builds of the library loaded by path beside each other, for the timed
// whole-process runs that compare them, and the clocks those runs read.
#pragma once

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kovbench {

struct LoadedLibrary {
    std::string name;
    int (*create)(void**, const char16_t*, int) = nullptr;
    int (*update)(void*, int) = nullptr;
    int (*destroy)(void**) = nullptr;
};

// Every NAME=LIBRARY.so argument from argv[first] on, with the Create export
// named `create`; false, said on stderr, when one can't be had.
inline bool LoadLibraries(int argc, char** argv, int first, const char* create, std::vector<LoadedLibrary>& out) {
    for (int i = first; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (eq == nullptr) {
            std::fprintf(stderr, "not NAME=LIBRARY.so: %s\n", argv[i]);
            return false;
        }
        // RTLD_LOCAL: each build's exports stay its own.
        void* so = dlopen(eq + 1, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return false;
        }
        LoadedLibrary l;
        l.name.assign(argv[i], static_cast<std::size_t>(eq - argv[i]));
        l.create = reinterpret_cast<decltype(l.create)>(dlsym(so, create));
        l.update = reinterpret_cast<decltype(l.update)>(dlsym(so, "KOVSysProgressHandlerUpdate"));
        l.destroy = reinterpret_cast<decltype(l.destroy)>(dlsym(so, "KOVSysProgressHandlerDelete"));
        if (l.create == nullptr || l.update == nullptr || l.destroy == nullptr) {
            std::fprintf(stderr, "%s lacks an export\n", eq + 1);
            return false;
        }
        out.push_back(l);
    }
    return !out.empty();
}

inline std::int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline void SleepFor(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// User and system time of the whole process.
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The process's resident set in kB; -1 when /proc doesn't say.
inline long ResidentKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(f);
    return kb;
}

}  // namespace kovbench
