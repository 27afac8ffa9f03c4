// SPDX-License-Identifier: MIT
// The progress window's CPU with a still count, today's library against this
// one, in one process and one run, rounds interleaved; this one also with the
// taskbar button live (the program sends TaskbarButtonCreated itself, as the
// shell would; Wine's shell doesn't, and its list shows nothing).
//   kovsys_taskbar_cpu <today's DLL> <this DLL> [rounds] [seconds]
// The two DLLs must have different file names. Nothing passes or fails.
#include "KOVSysProgressHandler.h"

#include "Stats.h"
#include "Win32Bench.h"

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Create = std::int32_t (*)(KOVSysProgressHandle*, const KOVSysWideChar*, std::int32_t);
using Update = std::int32_t (*)(KOVSysProgressHandle, std::int32_t);
using Delete = std::int32_t (*)(KOVSysProgressHandle*);

struct Library {
    Create create = nullptr;
    Update update = nullptr;
    Delete remove = nullptr;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "taskbar cpu: %s\n", what);
    std::exit(1);
}

Library Load(const char* path) {
    HMODULE module = ::LoadLibraryA(path);
    if (module == nullptr) Fail("a DLL did not load");
    Library library;
    library.create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(::GetProcAddress(module, "KOVSysProgressHandlerCreateUIW")));
    library.update =
        reinterpret_cast<Update>(reinterpret_cast<void*>(::GetProcAddress(module, "KOVSysProgressHandlerUpdate")));
    library.remove =
        reinterpret_cast<Delete>(reinterpret_cast<void*>(::GetProcAddress(module, "KOVSysProgressHandlerDelete")));
    if (library.create == nullptr || library.update == nullptr || library.remove == nullptr) Fail("no exports");
    return library;
}

using kovbench::ProcessCpuMs;

// Percent of one core for the whole process while a window stands at 37 of 100.
double StillCpu(const Library& library, const wchar_t* title, int seconds, bool button) {
    KOVSysProgressHandle handle = nullptr;
    const double start = kovbench::NowMs();
    if (library.create(&handle, title, 100) != 0) Fail("Create failed");
    const HWND window = kovbench::WaitVisible(title, start);
    if (window == nullptr) Fail("no window");
    library.update(handle, 37);
    if (button) ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    ::Sleep(300);
    const double cpu = ProcessCpuMs(), wall = kovbench::NowMs();
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    const double percent = 100.0 * (ProcessCpuMs() - cpu) / (kovbench::NowMs() - wall);
    library.remove(&handle);
    return percent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <today's DLL> <this DLL> [rounds] [seconds]\n", argv[0]);
        return 2;
    }
    const Library today = Load(argv[1]);
    const Library ours = Load(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const int seconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 4;
    std::vector<double> todays, plain, live;
    for (int round = 0; round < rounds; ++round) {
        todays.push_back(StillCpu(today, L"Today's window", seconds, false));
        plain.push_back(StillCpu(ours, L"This window", seconds, false));
        live.push_back(StillCpu(ours, L"This window, its button live", seconds, true));
    }
    auto median = [](const std::vector<double>& v) { return kovbench::Percentile(v, 50); };
    std::printf("Window at a still count, %d s each, %d rounds interleaved; percent of one core, whole process\n",
                seconds, rounds);
    std::printf("| Run | Median | Min..max | Ratio to today's |\n|---|---|---|---|\n");
    const double base = median(todays);
    for (auto [name, values] : {std::pair<const char*, std::vector<double>&>{"today's library", todays},
                                {"this library", plain},
                                {"this library, taskbar button live", live}}) {
        double lo = values[0], hi = values[0];
        for (double v : values) lo = std::min(lo, v), hi = std::max(hi, v);
        std::printf("| %s | %.2f | %.2f..%.2f | %.2fx |\n", name, median(values), lo, hi,
                    base > 0 ? median(values) / base : 0.0);
    }
    return 0;
}
