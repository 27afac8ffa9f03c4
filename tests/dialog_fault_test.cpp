// The progress window when the system refuses a part of it: no window, or
// one that ends at once, and Delete still works and frees everything.
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"

#include "support/Eventually.h"
#include "support/FaultServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using kovtest::FaultServices;

// Makes one system service at a time refuse its work and checks how far the progress window still
// gets. The parameterized cases go through the whole path, from creating the handle with the
// dialog renderer to deleting it, and compare the counters kept by the fault services with the
// expected ones. The remaining tests call the dialog or its updater directly, to see return values
// and requests that the handle does not show.
struct FaultCase {
    const char* name;
    void (*arrange)(FaultServices&);
    int modalRuns;       // how often the window was asked for
    int blocks;          // template blocks allocated (and released)
    // Counts attempts, failed ones included: BeepFails expects 1.
    int beeps;
    // 1 when the first class set is accepted, 2 when it is refused and the second is tried.
    int registrations;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DialogFault : public testing::TestWithParam<FaultCase> {};

// The faults are arranged before the handle exists, because the window's thread may use the
// services as soon as it is created. The counters are compared only after Delete has returned.
TEST_P(DialogFault, ShowsWhatItCanAndDeleteStillWorks) {
    const FaultCase& c = GetParam();
    FaultServices services;
    c.arrange(services);
    KOVSysProgressHandle handle = nullptr;
    // A total of 1: a window that does open closes at its first timer tick.
    ASSERT_EQ(kov::CreateWithRenderer(&handle, kovtest::W(u"Fault").c_str(), 1, &kov::DialogRenderer, services), 0);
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

// Together the counts give the order of the steps. Registration is tried even without a block, and
// a block is taken even when both class sets are refused, but the beep needs both. A failed beep
// stops the window, while a failed updater thread shows only once the modal run has begun.
INSTANTIATE_TEST_SUITE_P(
    Faults, DialogFault,
    testing::Values(
        FaultCase{"BlockAllocationFails", [](FaultServices& s) { s.failAllocate = true; }, 0, 0, 0, 1},
        FaultCase{"BeepFails", [](FaultServices& s) { s.failBeep = true; }, 0, 1, 1, 1},
        FaultCase{"CommonControlsCannotBeRegistered", [](FaultServices& s) { s.failCommonControls = 2; }, 0, 1, 0, 2},
        FaultCase{"SecondSetOfClassesIsTried", [](FaultServices& s) { s.failCommonControls = 1; }, 1, 1, 1, 2},
        FaultCase{"UpdaterCannotStart", [](FaultServices& s) { s.failCreateThread = true; }, 1, 1, 1, 1}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Both sets are refused so that both requests get recorded. The size is 8 because the structure
// holds two DWORDs.
TEST(DialogFault, RegistrationAsksForTheStandardClassesThenTheWin95Set) {
    FaultServices services;
    services.failCommonControls = 2;
    kov::ProgressDialog dialog(services);
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr, nullptr, &kov::ProgressDialogProc, &kov::DialogUpdater, nullptr), -1);
    ASSERT_EQ(services.registrations.load(), 2);
    EXPECT_EQ(services.registeredSizes[0], 8u);
    EXPECT_EQ(services.registeredClasses[0], 0x4000u);
    EXPECT_EQ(services.registeredSizes[1], 8u);
    EXPECT_EQ(services.registeredClasses[1], 0xFFu);
    EXPECT_EQ(services.beeps.load(), 0) << "no template without the classes";
}

// The modal run ends with 0, yet DoModal reports -1 to its caller.
TEST(DialogFault, UpdaterThatCannotStartEndsTheWindowWithZero) {
    FaultServices services;
    services.failCreateThread = true;
    kov::ProgressDialog dialog(services);
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(kov::CreateHandler(&handle, nullptr, 100), 0);
    int result = 0;
    kovtest::ReturnsWithin("DoModal", [&] {
        result = dialog.DoModal(kovtest::W(u"No updater").c_str(), nullptr, nullptr, &kov::ProgressDialogProc,
                                &kov::DialogUpdater, kov::FromHandle(handle));
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(services.modalRuns.load(), 1);
    EXPECT_EQ(services.lastModalResult.load(), 0);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
}

// Either missing argument is rejected before the first registration, so both counters stay at 0.
TEST(DialogFault, DoModalNeedsAProcedureAndAnUpdater) {
    FaultServices services;
    kov::ProgressDialog dialog(services);
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr, nullptr, nullptr, &kov::DialogUpdater, nullptr), -1);
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr, nullptr, &kov::ProgressDialogProc, nullptr, nullptr), -1);
    EXPECT_EQ(services.registrations.load(), 0);
    EXPECT_EQ(services.modalRuns.load(), 0);
}

// The result is an unsigned DWORD, so -1 arrives as 0xFFFFFFFF.
TEST(DialogFault, UpdaterReturnsMinusOneForANullBlock) {
    EXPECT_EQ(kov::DialogUpdater(nullptr), static_cast<DWORD>(-1));
}

}  // namespace
