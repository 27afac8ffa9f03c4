// SPDX-License-Identifier: MIT
// The progress window when the system refuses a part of it: no window, or
// one that ends at once, and Delete still works and frees everything.
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"

#include "support/Eventually.h"
#include "support/FaultServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using kovtest::FaultServices;

struct FaultCase {
    const char* name;
    void (*arrange)(FaultServices&);
    int modalRuns;       // how often the window was asked for
    int blocks;          // template blocks allocated (and released)
    int beeps;
    int registrations;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DialogFault : public testing::TestWithParam<FaultCase> {};

TEST_P(DialogFault, ShowsWhatItCanAndDeleteStillWorks) {
    const FaultCase& c = GetParam();
    FaultServices services;
    c.arrange(services);
    KOVSysProgressHandle handle = nullptr;
    // A total of 1: a window that does open closes at its first timer tick.
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, kovtest::W(u"Fault").c_str(), 1, &kov::DialogRenderer, services), 0);
    // Every first pass registers the classes; after that its course is set.
    kovtest::MustHappen("first pass", [&] { return services.registrations > 0; });
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(kov::CurrentDialog(), nullptr) << "the finishing pass let go of the dialog";
    EXPECT_EQ(services.modalRuns.load(), c.modalRuns);
    EXPECT_EQ(services.blocksAllocated.load(), c.blocks);
    EXPECT_EQ(services.blocksReleased.load(), c.blocks);
    EXPECT_EQ(services.beeps.load(), c.beeps);
    EXPECT_EQ(services.registrations.load(), c.registrations);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DialogFault,
    testing::Values(
        FaultCase{"BlockAllocationFails", [](FaultServices& s) { s.failAllocate = true; }, 0, 0, 0, 1},
        FaultCase{"BeepFails", [](FaultServices& s) { s.failBeep = true; }, 0, 1, 1, 1},
        FaultCase{"CommonControlsCannotBeRegistered", [](FaultServices& s) { s.failCommonControls = 2; }, 0, 1, 0, 2},
        FaultCase{"SecondSetOfClassesIsTried", [](FaultServices& s) { s.failCommonControls = 1; }, 1, 1, 1, 2},
        FaultCase{"UpdaterCannotStart", [](FaultServices& s) { s.failCreateThread = true; }, 1, 1, 1, 1},
        FaultCase{"TimerCannotBeSet", [](FaultServices& s) { s.failSetTimer = true; }, 1, 1, 1, 1}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(DialogFault, RegistrationAsksForTheStandardClassesThenTheWin95Set) {
    FaultServices services;
    services.failCommonControls = 2;
    kov::ProgressDialog dialog(kovtest::DialogOf(services));
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr, nullptr, &kov::ProgressDialogProc, &kov::DialogUpdater, nullptr), -1);
    ASSERT_EQ(services.registrations.load(), 2);
    EXPECT_EQ(services.registeredSizes[0], 8u);
    EXPECT_EQ(services.registeredClasses[0], 0x4000u);
    EXPECT_EQ(services.registeredSizes[1], 8u);
    EXPECT_EQ(services.registeredClasses[1], 0xFFu);
    EXPECT_EQ(services.beeps.load(), 0) << "no template without the classes";
}

// Any one missing leaves nothing that would ever close the window: the
// timer notices the updater's end, the updater ends the count, and the
// window's slot leads the timer to the updater.
struct EarlyEnd {
    const char* name;
    void (*arrange)(FaultServices&);
};

void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

// The window of a handler with this total and count, run on these services
// until it ends; DoModal's result.
int RunWindow(FaultServices& services, std::int32_t total, std::int32_t count) {
    kov::ProgressDialog dialog(kovtest::DialogOf(services));
    KOVSysProgressHandle handle = nullptr;
    EXPECT_EQ(kovtest::CreateHandler(&handle, nullptr, total), 0);
    EXPECT_EQ(KOVSysProgressHandlerUpdate(handle, count), 0);
    int result = -5;
    kovtest::ReturnsWithin("DoModal", [&] {
        result = dialog.DoModal(kovtest::W(u"Fault window").c_str(), nullptr, nullptr, &kov::ProgressDialogProc,
                                &kov::DialogUpdater, kov::FromHandle(handle));
    });
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    return result;
}

class WindowEndsAtOnce : public testing::TestWithParam<EarlyEnd> {};

TEST_P(WindowEndsAtOnce, WithZeroAndNoUpdaterLeftRunning) {
    FaultServices services;
    GetParam().arrange(services);
    EXPECT_EQ(RunWindow(services, 100, 0), -1);
    EXPECT_EQ(services.modalRuns.load(), 1);
    EXPECT_EQ(services.lastModalResult.load(), 0);
    EXPECT_EQ(services.threadsStarted.load(), 0) << "an updater would outlive nothing to close it";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowEndsAtOnce,
    testing::Values(EarlyEnd{"UpdaterCannotStart", [](FaultServices& s) { s.failCreateThread = true; }},
                    EarlyEnd{"TimerCannotBeSet", [](FaultServices& s) { s.failSetTimer = true; }},
                    EarlyEnd{"WindowKeepsNoData", [](FaultServices& s) { s.failWindowData = true; }}),
    [](const testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

// The updater's last post closes the window at once and the timer is the
// safety net: either one alone still closes it, with 1000.
class ClosesAlone : public testing::TestWithParam<EarlyEnd> {};

TEST_P(ClosesAlone, With1000OnceTheCountReachesTotalMinusOne) {
    FaultServices services;
    GetParam().arrange(services);
    EXPECT_EQ(RunWindow(services, 3, 2), 0);
    EXPECT_EQ(services.lastModalResult.load(), kov::ID_DIALOG_DONE);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ClosesAlone,
    testing::Values(EarlyEnd{"TimerNeverTicks", [](FaultServices& s) { s.silentTimer = true; }},
                    EarlyEnd{"UpdatersPostIsLost", [](FaultServices& s) { s.failPost = true; }}),
    [](const testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

TEST(DialogFault, DoModalNeedsAProcedureAndAnUpdater) {
    FaultServices services;
    kov::ProgressDialog dialog(kovtest::DialogOf(services));
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr, nullptr, nullptr, &kov::DialogUpdater, nullptr), -1);
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr, nullptr, &kov::ProgressDialogProc, nullptr, nullptr), -1);
    EXPECT_EQ(services.registrations.load(), 0);
    EXPECT_EQ(services.modalRuns.load(), 0);
}

TEST(DialogFault, UpdaterReturnsMinusOneForANullBlock) {
    EXPECT_EQ(kov::DialogUpdater(nullptr), static_cast<DWORD>(-1));
}

#if defined(_WIN32)
// After its modal loop the window's thread waits for the updater, which may
// be inside a send to that thread: the wait must serve it, or neither moves.
TEST(WindowThreadWait, ServesASendThatArrivesWhileItWaits) {
    const HWND window = ::CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    struct Send {
        HWND window;
        LRESULT result;
    } send{window, -1};
    const HANDLE sender = ::CreateThread(
        nullptr, 0,
        [](LPVOID argument) -> DWORD {
            auto* s = static_cast<Send*>(argument);
            s->result = ::SendMessageW(s->window, WM_GETTEXTLENGTH, 0, 0);
            return 0;
        },
        &send, 0, nullptr);
    ASSERT_NE(sender, nullptr);
    // A plain wait serves nothing, so the sender can't have got its answer.
    EXPECT_EQ(::WaitForSingleObject(sender, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(kov::SystemDisplay().dialog.threads.WaitServingSentMessages(sender, 2 * kovtest::kPatienceMs),
              WAIT_OBJECT_0);
    EXPECT_EQ(send.result, 0) << "answered by the window: its text is empty";
    ::CloseHandle(sender);
    ::DestroyWindow(window);
}

// The window comes to the front once it is on the screen.
class FrontServices : public FaultServices {
public:
    std::atomic<int> calls{0};
    std::atomic<int> whileVisible{0};
    BOOL SetForegroundWindow(HWND window) noexcept override {
        ++calls;
        if (::IsWindowVisible(window)) ++whileVisible;
        return FaultServices::SetForegroundWindow(window);
    }
};

TEST(WindowFront, ComesOnceTheWindowIsShown) {
    FrontServices services;
    KOVSysProgressHandle handle = nullptr;
    const std::wstring title = L"Comes to the front";
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, title.c_str(), 100, &kov::DialogRenderer, services), 0);
    HWND window = nullptr;
    kovtest::MustHappen("the window", [&] {
        window = ::FindWindowW(L"#32770", title.c_str());
        return window != nullptr && ::IsWindowVisible(window);
    });
    kovtest::MustHappen("the call", [&] { return services.calls.load() > 0; });
    EXPECT_TRUE(kovtest::Eventually([&] { return ::GetForegroundWindow() == window; }));
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_EQ(services.calls.load(), 1);
    EXPECT_EQ(services.whileVisible.load(), 1);
}

TEST(WindowThreadWait, GivesUpAtItsTimeout) {
    const HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(kov::SystemDisplay().dialog.threads.WaitServingSentMessages(never, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(kov::SystemDisplay().dialog.threads.WaitServingSentMessages(never, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::SetEvent(never);
    EXPECT_EQ(kov::SystemDisplay().dialog.threads.WaitServingSentMessages(never, INFINITE), WAIT_OBJECT_0);
    ::CloseHandle(never);
}
#endif

}  // namespace
