// SPDX-License-Identifier: MIT
// The window thread's DPI awareness and visual-styles context, through the
// service seam: what is asked for, in which order, what a refusal changes,
// and that both are put back once the window has closed. The window itself
// runs for real (the dialog host, or the window system on Windows).
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"

#include "support/Eventually.h"
#include "support/SeamParts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

using kovtest::ThisThread;

DPI_AWARENESS_CONTEXT Context(std::intptr_t value) { return reinterpret_cast<DPI_AWARENESS_CONTEXT>(value); }

// What the host's thread had before: a value no pseudo-handle has.
const DPI_AWARENESS_CONTEXT kPrevious = Context(0x6010);
const HANDLE kStyles = reinterpret_cast<HANDLE>(std::intptr_t{0x5A5A0});
constexpr ULONG_PTR kCookie = 0xC00C1E;

// Stands in for the system's DPI and activation-context calls, and records
// them with the registration and the modal run in the order they come.
class LookServices : public kov::LookCalls, public kov::WindowCalls {
public:
    bool refuseV2 = false;
    bool refusePerMonitor = false;
    bool noContext = false;
    bool refuseActivation = false;
    int failRegistrations = 0;

    std::atomic<bool> asked{false};            // the first call has come
    std::vector<std::string> calls;           // written by the window's thread only
    std::vector<std::uintptr_t> callThreads;  // the thread of each call

    DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) noexcept override {
        if (context == kPrevious) {
            Record("restore dpi");
            return DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
        }
        if (context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) {
            Record("dpi v2");
            return refuseV2 ? nullptr : kPrevious;
        }
        if (context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) {
            Record("dpi per monitor");
            return refusePerMonitor ? nullptr : kPrevious;
        }
        Record("dpi other");
        return nullptr;
    }
    HANDLE VisualStylesContext() noexcept override {
        Record("context");
        return noContext ? nullptr : kStyles;
    }
    BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie) noexcept override {
        Record(context == kStyles ? "activate" : "activate other");
        if (refuseActivation) return FALSE;
        *cookie = kCookie;
        return TRUE;
    }
    BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie) noexcept override {
        Record(flags == 0 && cookie == kCookie ? "deactivate" : "deactivate other");
        return TRUE;
    }
    BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept override {
        Record("register");
        if (failRegistrations > 0) {
            --failRegistrations;
            return FALSE;
        }
        return WindowCalls::InitCommonControlsEx(classes);
    }
    INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                    DLGPROC procedure, LPARAM initParam) noexcept override {
        Record("modal");
        const INT_PTR result = WindowCalls::DialogBoxIndirectParamW(instance, dialogTemplate, owner, procedure, initParam);
        Record("modal ended");
        return result;
    }

private:
    void Record(const char* call) {
        calls.emplace_back(call);
        callThreads.push_back(ThisThread());
        asked = true;
    }
};

struct LookCase {
    const char* name;
    void (*arrange)(LookServices&);
    std::vector<std::string> calls;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class WindowLookSeam : public testing::TestWithParam<LookCase> {};

TEST_P(WindowLookSeam, SetOnTheWindowThreadAroundTheWindowAndPutBackAfter) {
    const LookCase& c = GetParam();
    LookServices services;
    c.arrange(services);
    KOVSysProgressHandle handle = nullptr;
    // A total of 1: the window closes at its first timer tick.
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, kovtest::W(u"Look").c_str(), 1, &kov::DialogRenderer, services), 0);
    kovtest::ReturnsWithin("the window's run", [&] {
        // Delete only once the first pass has begun, so that the window is asked for.
        kovtest::MustHappen("first pass", [&] { return services.asked.load(); });
        EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    });
    EXPECT_EQ(services.calls, c.calls);
    // All on the worker's thread, none on the host's.
    ASSERT_FALSE(services.callThreads.empty());
    for (const std::uintptr_t thread : services.callThreads) {
        EXPECT_EQ(thread, services.callThreads.front());
    }
    EXPECT_NE(services.callThreads.front(), ThisThread());
}

INSTANTIATE_TEST_SUITE_P(
    Look, WindowLookSeam,
    testing::Values(
        LookCase{"VersionTwoAccepted",
                 [](LookServices&) {},
                 {"dpi v2", "context", "activate", "register", "modal", "modal ended", "deactivate", "restore dpi"}},
        LookCase{"VersionTwoRefusedPerMonitorAfter",
                 [](LookServices& s) { s.refuseV2 = true; },
                 {"dpi v2", "dpi per monitor", "context", "activate", "register", "modal", "modal ended",
                  "deactivate", "restore dpi"}},
        LookCase{"NoDpiCallLeavesTheThreadAlone",
                 [](LookServices& s) { s.refuseV2 = s.refusePerMonitor = true; },
                 {"dpi v2", "dpi per monitor", "context", "activate", "register", "modal", "modal ended",
                  "deactivate"}},
        LookCase{"NoContextTheWindowStillRuns",
                 [](LookServices& s) { s.noContext = true; },
                 {"dpi v2", "context", "register", "modal", "modal ended", "restore dpi"}},
        LookCase{"ActivationRefusedTheWindowStillRuns",
                 [](LookServices& s) { s.refuseActivation = true; },
                 {"dpi v2", "context", "activate", "register", "modal", "modal ended", "restore dpi"}},
        LookCase{"SecondClassSetStillInside",
                 [](LookServices& s) { s.failRegistrations = 1; },
                 {"dpi v2", "context", "activate", "register", "register", "modal", "modal ended", "deactivate",
                  "restore dpi"}},
        // No window at all: what was set is put back all the same.
        LookCase{"ClassesRefusedAllPutBack",
                 [](LookServices& s) { s.failRegistrations = 2; },
                 {"dpi v2", "context", "activate", "register", "register", "deactivate", "restore dpi"}}),
    [](const testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// A dialog that never runs its window (no procedure) touches nothing.
TEST(WindowLook, NothingBeforeTheArgumentsAreChecked) {
    LookServices services;
    kov::ProgressDialog dialog(kovtest::DialogOf(services));
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr, nullptr, nullptr, &kov::DialogUpdater, nullptr), -1);
    EXPECT_TRUE(services.calls.empty());
}

}  // namespace
