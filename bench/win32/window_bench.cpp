// SPDX-License-Identifier: MIT
// The progress window against the system's own progress dialog
// (CLSID_ProgressDialog), in one process and one run, cycles interleaved:
// from the call until the window is visible, one progress call, from the
// stop call until the window is gone, and the CPU time of the process while
// a window stands open with a still count.
//   kovsys_window_bench [cycles] [cpu seconds]
//   kovsys_window_bench first ours|system   (one window in a fresh process)
// Windows only; scripts/bench.sh runs it under Wine. Nothing passes or fails.
#include "KOVSysProgressHandler.h"

#include "Stats.h"
#include "Win32Bench.h"

#include <windows.h>
#include <shlobj.h>
#include <shlguid.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr wchar_t kSystemTitle[] = L"System progress dialog";
constexpr wchar_t kOurTitle[] = L"Our progress window";
using kovbench::kGiveUpMs;
using kovbench::NowMs;

using kovbench::ProcessCpuMs;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "window bench: %s\n", what);
    std::exit(1);
}

// The dialog with this caption once it is visible; polls from the start.
HWND WaitVisible(const wchar_t* caption, double since) {
    const HWND window = kovbench::WaitVisible(caption, since);
    if (window == nullptr) Fail("a window never became visible");
    return window;
}

void WaitGone(HWND window, double since) {
    while (::IsWindow(window)) {
        if (NowMs() - since > kGiveUpMs) Fail("a window never went");
        ::SwitchToThread();
    }
}

struct Series {
    std::vector<double> ms;
    double Median() const { return kovbench::Percentile(ms, 50); }
    double P90() const { return kovbench::Percentile(ms, 90); }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

struct Figures {
    Series open, progress, close;
};

// --- the system's progress dialog -------------------------------------------------

IProgressDialog* NewSystemDialog() {
    IProgressDialog* dialog = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ProgressDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IProgressDialog,
                                  reinterpret_cast<void**>(&dialog))))
        Fail("no CLSID_ProgressDialog");
    dialog->SetTitle(kSystemTitle);
    return dialog;
}

void SystemCycle(Figures& f, int holdMs) {
    IProgressDialog* dialog = NewSystemDialog();
    const double start = NowMs();
    if (FAILED(dialog->StartProgressDialog(nullptr, nullptr, PROGDLG_NORMAL, nullptr))) Fail("StartProgressDialog");
    const HWND window = WaitVisible(kSystemTitle, start);
    f.open.ms.push_back(NowMs() - start);

    const double before = NowMs();
    constexpr int kCalls = 10;
    for (int i = 1; i <= kCalls; ++i) dialog->SetProgress(static_cast<DWORD>(i), 100);
    f.progress.ms.push_back((NowMs() - before) / kCalls);

    ::Sleep(static_cast<DWORD>(holdMs));
    const double stop = NowMs();
    dialog->StopProgressDialog();
    WaitGone(window, stop);
    f.close.ms.push_back(NowMs() - stop);
    dialog->Release();
}

// --- ours ---------------------------------------------------------------------------

void OurCycle(Figures& f, int holdMs) {
    KOVSysProgressHandle handle = nullptr;
    const double start = NowMs();
    if (KOVSysProgressHandlerCreateUIW(&handle, kOurTitle, 100) != 0) Fail("CreateUIW");
    const HWND window = WaitVisible(kOurTitle, start);
    f.open.ms.push_back(NowMs() - start);

    const double before = NowMs();
    constexpr int kCalls = 100000;
    for (int i = 1; i <= kCalls; ++i) KOVSysProgressHandlerUpdate(handle, i % 90);
    f.progress.ms.push_back((NowMs() - before) / kCalls);

    ::Sleep(static_cast<DWORD>(holdMs));
    const double stop = NowMs();
    if (KOVSysProgressHandlerDelete(&handle) != 0) Fail("Delete");
    f.close.ms.push_back(NowMs() - stop);
    if (::IsWindow(window)) Fail("our window outlived Delete");
}

// --- CPU with a still count ---------------------------------------------------------

// Percent of one core that the whole process spends over the given time.
double CpuPercent(int seconds) {
    const double cpu = ProcessCpuMs(), wall = NowMs();
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    return 100.0 * (ProcessCpuMs() - cpu) / (NowMs() - wall);
}

// The floor of any display that looks at the count every 3 ms: a bare
// thread that does nothing else, waiting in either of the two ways.
struct Poller {
    HANDLE event = nullptr;  // never set: a timed wait on it always times out
    std::atomic<bool> stop{false};
    bool sleeps = true;
    static DWORD WINAPI Run(LPVOID self) {
        auto* p = static_cast<Poller*>(self);
        while (!p->stop) {
            if (p->sleeps) {
                ::Sleep(3);
            } else {
                ::WaitForSingleObject(p->event, 3);
            }
        }
        return 0;
    }
};

double PollerCpu(int seconds, bool sleeps) {
    Poller poller;
    poller.sleeps = sleeps;
    poller.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = ::CreateThread(nullptr, 0, &Poller::Run, &poller, 0, nullptr);
    if (thread == nullptr || poller.event == nullptr) Fail("no poller thread");
    ::Sleep(300);
    const double percent = CpuPercent(seconds);
    poller.stop = true;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    ::CloseHandle(poller.event);
    return percent;
}

double SystemStillCpu(int seconds) {
    IProgressDialog* dialog = NewSystemDialog();
    const double start = NowMs();
    dialog->StartProgressDialog(nullptr, nullptr, PROGDLG_NORMAL, nullptr);
    const HWND window = WaitVisible(kSystemTitle, start);
    dialog->SetProgress(37, 100);
    ::Sleep(300);
    const double percent = CpuPercent(seconds);
    const double stop = NowMs();
    dialog->StopProgressDialog();
    WaitGone(window, stop);
    dialog->Release();
    return percent;
}

double OurStillCpu(int seconds) {
    KOVSysProgressHandle handle = nullptr;
    const double start = NowMs();
    KOVSysProgressHandlerCreateUIW(&handle, kOurTitle, 100);
    WaitVisible(kOurTitle, start);
    KOVSysProgressHandlerUpdate(handle, 37);
    ::Sleep(300);
    const double percent = CpuPercent(seconds);
    KOVSysProgressHandlerDelete(&handle);
    return percent;
}

void Row(const char* what, const Series& system, const Series& ours) {
    std::printf("| %s | %.2f (%.2f) | %.2f (%.2f) | %.2fx (%.2fx) |\n", what, system.Median(), system.P90(),
                ours.Median(), ours.P90(), ours.Median() / system.Median(), ours.P90() / system.P90());
}

}  // namespace

int main(int argc, char** argv) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) Fail("CoInitializeEx");
    // What a process pays once (its first window, its first beep) is taken
    // in a process of its own, one for each kind.
    if (argc > 2 && std::strcmp(argv[1], "first") == 0) {
        Figures first;
        const bool ours = std::strcmp(argv[2], "ours") == 0;
        // Held past the window's first paint, which a process also does once.
        ours ? OurCycle(first, 100) : SystemCycle(first, 100);
        std::printf("first window of a process, %s: open %.2f ms, close %.2f ms\n", ours ? "ours" : "system",
                    first.open.ms[0], first.close.ms[0]);
        ::CoUninitialize();
        return 0;
    }
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    const int cpuSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    // One of each first, so that what a process pays once stays out of the figures.
    Figures warmUp;
    OurCycle(warmUp, 0);
    SystemCycle(warmUp, 0);

    // Holds before the stop call spread over the 100 ms timer's period.
    Figures system, ours;
    for (int i = 0; i < cycles; ++i) {
        const int hold = kovbench::HoldMs(i);
        if (i % 2 == 0) {
            SystemCycle(system, hold);
            OurCycle(ours, hold);
        } else {
            OurCycle(ours, hold);
            SystemCycle(system, hold);
        }
    }

    const double idleCpu = CpuPercent(cpuSeconds);
    const double systemCpu = SystemStillCpu(cpuSeconds);
    const double ourCpu = OurStillCpu(cpuSeconds);
    const double sleeperCpu = PollerCpu(cpuSeconds, true);
    const double waiterCpu = PollerCpu(cpuSeconds, false);

    std::printf("%d cycles each, interleaved; median (p90), ms\n\n", cycles);
    std::printf("| | System progress dialog | Our window | Ours / system |\n|---|---|---|---|\n");
    Row("Open: from the call until the window is visible", system.open, ours.open);
    Row("Close: from the stop call until the window is gone", system.close, ours.close);
    std::printf("| One progress call (SetProgress / Update), ms | %.4f (%.4f) | %.7f (%.7f) | %.6fx |\n",
                system.progress.Median(), system.progress.P90(), ours.progress.Median(), ours.progress.P90(),
                ours.progress.Median() / system.progress.Median());
    std::printf("\nClose, max: system %.2f ms, ours %.2f ms\n", system.close.Max(), ours.close.Max());
    std::printf("\nCPU of the process over %d s each, percent of one core:\n", cpuSeconds);
    std::printf("| no window | system dialog, still count | our window, still count | a bare thread: Sleep(3) in "
                "turns | a bare thread: a 3 ms timed wait in turns |\n|---|---|---|---|---|\n");
    std::printf("| %.2f | %.2f | %.2f | %.2f | %.2f |\n", idleCpu, systemCpu, ourCpu, sleeperCpu, waiterCpu);
    ::CoUninitialize();
    return 0;
}
