// SPDX-License-Identifier: MIT
// Where the progress window's open and close go: the library's own objects
// run on services that note the time of each call they pass on, and the
// medians of the steps are printed, from Create (or Delete) on.
//   kovsys_window_profile [cycles]
// Windows only; scripts/bench.sh runs it under Wine. Nothing passes or fails.
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"
#include "platform/Services.h"

#include "Stats.h"
#include "Win32Bench.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr wchar_t kTitle[] = L"Profiled progress window";

using kovbench::NowMs;

// The order carries meaning: the steps up to kVisible are timed from Create, those from kEndedPost
// on from Delete. A new step belongs in its own group, with its name at the same place in kNames.
enum Step {
    kFirstPass,       // the worker's first pass makes the dialog
    kRegistered,      // InitCommonControlsEx returned
    kBeepStart,       // the template is written
    kBeepEnd,
    kModalCall,       // DialogBoxIndirectParamW called
    kInitDialog,      // WM_INITDIALOG: the window and its controls exist
    kForeground,      // SetForegroundWindow returned
    kUpdaterStarted,  // CreateThread returned
    kFirstLine,       // the updater's first status line was served
    kVisible,         // seen visible from the host's thread
    kEndedPost,       // the updater's last act
    kEndDialog,
    kModalReturned,
    kUpdaterJoined,
    kBlockReleased,   // the finishing pass
    kDeleteReturned,
    kSteps
};

// Indexed by Step. With a name too few the array still compiles, and its last entry is null.
const char* const kNames[kSteps] = {
    "worker's first pass",               "InitCommonControlsEx returned",     "template written, beep called",   "beep returned",
    "DialogBoxIndirectParamW called",    "WM_INITDIALOG",                   "SetForegroundWindow returned",
    "updater started",                   "first status line served",        "window visible (host's poll)",
    "updater posts its end",             "EndDialog",                       "modal call returned",
    "updater joined",                    "finishing pass freed the block",  "Delete returned",
};

// Each override notes the time and passes the call on to the real service, so the window behaves
// as usual. Steps that start something are marked before the call, and steps that finish something
// after it. One object plays all three roles so that the times land in one table.
class TimingServices : public kov::TemplateCalls, public kov::WindowCalls, public kov::ThreadCalls {
public:
    // Times from NowMs, or -1 for a step not reached yet. Atomic because the host's thread and the
    // library's threads both write here.
    std::atomic<double> at[kSteps];

    // Has to run before each Create: Mark keeps a time that is already there, so the last cycle's
    // would stay.
    void Reset() {
        for (auto& t : at) t = -1;
    }
    // The first call in a cycle wins. If status lines are served at 12 ms and at 15 ms, kFirstLine
    // stays at 12.
    void Mark(Step step) {
        if (at[step].load() < 0) at[step] = NowMs();
    }

    // The cycle's first allocation stands for the worker's first pass; later ones change nothing.
    void* AllocateBlock(std::size_t bytes) noexcept override {
        Mark(kFirstPass);
        return TemplateCalls::AllocateBlock(bytes);
    }
    BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept override {
        const BOOL ok = WindowCalls::InitCommonControlsEx(classes);
        Mark(kRegistered);
        return ok;
    }
    bool StopBeep() noexcept override {
        // Also the end of writing the template, so the time from here to kBeepEnd is the beep's
        // alone.
        Mark(kBeepStart);
        const bool ok = TemplateCalls::StopBeep();
        Mark(kBeepEnd);
        return ok;
    }
    INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                    DLGPROC procedure, LPARAM initParam) noexcept override {
        Mark(kModalCall);
        // A modal call: it returns when the dialog has ended. The steps of the dialog's life are
        // marked while it runs, and kModalReturned therefore counts among the closing steps.
        const INT_PTR result = WindowCalls::DialogBoxIndirectParamW(instance, dialogTemplate, owner, procedure, initParam);
        Mark(kModalReturned);
        return result;
    }
    LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept override {
        // The dialog procedure isn't wrapped, so the first SetWindowLongPtrW stands for
        // WM_INITDIALOG.
        Mark(kInitDialog);
        return WindowCalls::SetWindowLongPtrW(window, index, value);
    }
    BOOL SetForegroundWindow(HWND window) noexcept override {
        const BOOL ok = WindowCalls::SetForegroundWindow(window);
        Mark(kForeground);
        return ok;
    }
    HANDLE CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept override {
        HANDLE thread = ThreadCalls::CreateThread(routine, argument);
        Mark(kUpdaterStarted);
        return thread;
    }
    LRESULT SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        const LRESULT result = WindowCalls::SendDlgItemMessageW(window, item, message, wParam, lParam);
        // Marked after the send, which returns once the control has handled the text. Other
        // messages pass unmarked.
        if (message == WM_SETTEXT) Mark(kFirstLine);
        return result;
    }
    BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        // Marked before the post: once the message is queued, the dialog's thread may act on it
        // and reach EndDialog first.
        if (message == kov::WM_UPDATER_ENDED) Mark(kEndedPost);
        return WindowCalls::PostMessageW(window, message, wParam, lParam);
    }
    BOOL EndDialog(HWND window, INT_PTR result) noexcept override {
        Mark(kEndDialog);
        return WindowCalls::EndDialog(window, result);
    }
    DWORD WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept override {
        const DWORD result = ThreadCalls::WaitServingSentMessages(handle, milliseconds);
        // Marked whatever the wait's result was.
        Mark(kUpdaterJoined);
        return result;
    }
    void ReleaseBlock(void* block) noexcept override {
        TemplateCalls::ReleaseBlock(block);
        Mark(kBlockReleased);
    }
};

double Median(const std::vector<double>& v) { return kovbench::Percentile(v, 50); }

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    TimingServices services;
    const kov::DisplayParts& system = kov::SystemDisplay();
    // Replaces the three timed services and keeps the system's look, shell and console.
    const kov::DisplayParts parts{{services, services, services, system.dialog.look, system.dialog.shell},
                                  system.console};
    std::vector<double> open[kSteps], close[kSteps];
    double firstBeep = 0;
    // Runs one cycle more than asked: with the default 24, 25 windows open and 24 are counted.
    for (int i = 0; i <= cycles; ++i) {
        services.Reset();
        KOVSysProgressHandle handle = nullptr;
        const double created = NowMs();
        if (kov::CreateWithRenderer(&handle, kTitle, 100, &kov::DialogRenderer, kov::SystemWorkers(), parts) != 0) {
            return 1;
        }
        if (kovbench::WaitVisible(kTitle, created) == nullptr) return 2;
        // Marked by the host's poll, apart from the library's own threads, so it may come before
        // or after the first status line.
        services.Mark(kVisible);
        ::Sleep(static_cast<DWORD>(kovbench::HoldMs(i)));
        // Read after the hold, so the hold is in neither group of figures. Cycles 1, 2 and 3 hold
        // for 42, 79 and 6 ms.
        const double deleted = NowMs();
        KOVSysProgressHandlerDelete(&handle);
        services.Mark(kDeleteReturned);
        if (i == 0) {  // the process's first window, apart
            firstBeep = services.at[kBeepEnd] - services.at[kBeepStart];
            continue;
        }
        // A step that wasn't reached still holds -1 and comes out far below zero, which shows in
        // the table.
        for (int s = 0; s <= kVisible; ++s) open[s].push_back(services.at[s] - created);
        for (int s = kEndedPost; s < kSteps; ++s) close[s].push_back(services.at[s] - deleted);
    }
    std::printf("The first window of the process: its beep took %.2f ms\n\n", firstBeep);
    std::printf("%d cycles after the first; medians, ms from Create\n", cycles);
    // Each median is taken on its own, so the difference between two rows is close to, but not
    // exactly, the median time between those steps.
    for (int s = 0; s <= kVisible; ++s) std::printf("  %-36s %7.2f\n", kNames[s], Median(open[s]));
    std::printf("ms from Delete\n");
    for (int s = kEndedPost; s < kSteps; ++s) std::printf("  %-36s %7.2f\n", kNames[s], Median(close[s]));
    return 0;
}
