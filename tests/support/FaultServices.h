// SPDX-License-Identifier: MIT
// The tests' parts of the seam for the handler and the dialog: the
// system's, failing on request for the error paths, and counting what was
// asked of them.
#pragma once

#include "platform/Services.h"
#include "platform/ZULThreads.h"
#include "support/SeamParts.h"

#include <atomic>
#include <functional>

namespace kovtest {

// Puts switches and counters in front of the base services. A fail switch makes a call return its
// failure value without reaching the base class; otherwise the call goes on to it. NewThreads
// hands out a FailingThreads when only SetFunction or Run must fail, and that object copies the
// two switches when it is made, so later changes don't reach it. The switches are plain members,
// to be set before other threads call in, while the atomic counters can be read as those threads
// run.
class FailingThreads : public kov::ZULThreads {
public:
    FailingThreads(void* argument, bool failSetFunction, bool failRun)
        : ZULThreads(nullptr, argument, -1, 0, 0), failSetFunction_(failSetFunction), failRun_(failRun) {}
    int SetFunction(Function function) noexcept override {
        return failSetFunction_ ? 5 : ZULThreads::SetFunction(function);
    }
    int Run(int mode) noexcept override { return failRun_ ? 7 : ZULThreads::Run(mode); }

private:
    bool failSetFunction_;
    bool failRun_;
};

class FaultServices : public kov::WorkerFactory,
                      public kov::TemplateCalls,
                      public kov::WindowCalls,
                      public kov::ThreadCalls {
public:
    bool failNewThreads = false;
    bool failSetFunction = false;
    bool failRun = false;
    bool failAllocate = false;
    bool failBeep = false;
    int failCommonControls = 0;  // how many registrations fail before one succeeds
    bool failCreateThread = false;
    bool failSetTimer = false;
    bool failWindowData = false;  // the DWLP_USER slot keeps nothing
    bool silentTimer = false;     // the timer is set but never ticks
    bool failPost = false;        // posted messages are lost
    // When set, makes the worker's thread object in place of the system's.
    std::function<kov::ZULThreads*(void* argument)> makeThreads;

    std::atomic<int> threadsMade{0};
    std::atomic<int> blocksAllocated{0};
    std::atomic<int> blocksReleased{0};
    std::atomic<std::size_t> lastBlockBytes{0};
    std::atomic<int> beeps{0};
    std::atomic<int> registrations{0};
    // Entry n belongs to registration call n, for the first four calls; entries not reached stay
    // zero. These are plain arrays, so read them once the registering threads are done.
    DWORD registeredSizes[4] = {};
    DWORD registeredClasses[4] = {};
    std::atomic<int> modalRuns{0};
    std::atomic<int> modalEnds{0};  // counted once lastModalResult holds the run's result
    std::atomic<INT_PTR> lastModalResult{0};
    std::atomic<int> threadsStarted{0};
    std::atomic<int> timersSet{0};

    kov::ZULThreads* NewThreads(const char* name, void* argument, int priority, int stackSize,
                                int flags) noexcept override {
        if (failNewThreads) return nullptr;
        ++threadsMade;
        if (makeThreads) return makeThreads(argument);
        if (failSetFunction || failRun) return new FailingThreads(argument, failSetFunction, failRun);
        return WorkerFactory::NewThreads(name, argument, priority, stackSize, flags);
    }
    void* AllocateBlock(std::size_t bytes) noexcept override {
        if (failAllocate) return nullptr;
        ++blocksAllocated;
        lastBlockBytes = bytes;
        return TemplateCalls::AllocateBlock(bytes);
    }
    void ReleaseBlock(void* block) noexcept override {
        ++blocksReleased;
        TemplateCalls::ReleaseBlock(block);
    }
    bool StopBeep() noexcept override {
        ++beeps;
        return failBeep ? false : TemplateCalls::StopBeep();
    }
    BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept override {
        const int n = registrations++;
        if (n < 4) {
            registeredSizes[n] = classes->dwSize;
            registeredClasses[n] = classes->dwICC;
        }
        return n < failCommonControls ? FALSE : WindowCalls::InitCommonControlsEx(classes);
    }
    INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                    DLGPROC procedure, LPARAM initParam) noexcept override {
        ++modalRuns;
        const INT_PTR result = WindowCalls::DialogBoxIndirectParamW(instance, dialogTemplate, owner, procedure, initParam);
        lastModalResult = result;
        ++modalEnds;
        return result;
    }
    HANDLE CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept override {
        if (failCreateThread) return nullptr;
        ++threadsStarted;
        return ThreadCalls::CreateThread(routine, argument);
    }
    LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept override {
        return failWindowData ? 0 : WindowCalls::SetWindowLongPtrW(window, index, value);
    }
    UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept override {
        if (failSetTimer) return 0;
        ++timersSet;
        return silentTimer ? id : WindowCalls::SetTimer(window, id, periodMs, routine);
    }
    BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        return failPost ? FALSE : WindowCalls::PostMessageW(window, message, wParam, lParam);
    }
};

}  // namespace kovtest
