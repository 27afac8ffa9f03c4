// SPDX-License-Identifier: MIT
// The progress dialog's whole run on the dialog host: the window is
// found by its caption and its controls are read while the handler runs.
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"
#include "platform/Services.h"
#include "platform/dialoghost/DialogHost.h"
#include "support/DialogHostProbe.h"

#include "support/Eventually.h"
#include "support/SeamParts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace dialoghost = kov::dialoghost;
using kovtest::Eventually;
using kovtest::ReturnsWithin;
using kovtest::SleepMs;
using kovtest::W;
using kovtest::WString;

namespace {

// How a window may learn that its updater has ended.
enum class ClosePath {
    // Nothing is taken away: SetTimer and PostMessageW both go through to the host.
    Both,
    UpdatersWordOnly,  // the timer is set but never ticks
    TimerOnly,         // the updater's last post is lost
};

// The real host, with a record of what the dialog asks of it, an updater
// thread that can be made to fail, and either way of closing taken away.
class RecordingServices : public kov::TemplateCalls, public kov::WindowCalls, public kov::ThreadCalls {
public:
    // While set, CreateThread returns null before anything is started or counted, so
    // threadsCreated stays at 0.
    std::atomic<bool> failCreateThread{false};
    // Not atomic, unlike its neighbours, because the tests write it before they create a handler
    // and only read it from then on.
    ClosePath closePath = ClosePath::Both;

    std::atomic<int> initCalls{0};
    std::atomic<int> blocksAllocated{0};
    std::atomic<int> blocksReleased{0};
    std::atomic<int> modalCalls{0};
    // Set after modalResult, so whoever sees true here can read the result of that run.
    std::atomic<bool> modalReturned{false};
    // Starts at -5, which no test expects, so a result that was never stored can't pass for 0 or
    // ID_DIALOG_DONE. endResult starts the same way.
    std::atomic<INT_PTR> modalResult{-5};

    std::atomic<int> endDialogs{0};
    std::atomic<INT_PTR> endResult{-5};
    // A plain string, so it may be read from the test's thread only after endDialogs or
    // modalReturned has shown that EndDialog was called.
    std::u16string statusAtEnd;  // written before endDialogs is counted

    std::atomic<int> zeroWaits{0};   // one per timer tick while there is an updater
    // Counted before the wait begins, while infiniteWaitsReturned is counted after it. A 1 here
    // with a 0 there means that the wait is still going on.
    std::atomic<int> infiniteWaits{0};
    std::atomic<int> infiniteWaitsReturned{0};

    std::atomic<int> threadsCreated{0};
    // The thread created last. CloseHandle compares against it to tell the updater's handle from
    // the others that pass through.
    std::atomic<HANDLE> updater{nullptr};
    std::atomic<bool> updaterEnded{false};
    std::atomic<int> updaterCloses{0};
    // Copied at the moment of the close. Reading updaterEnded later would not do, as an updater
    // still running at a too early close could have ended by then.
    std::atomic<bool> updaterEndedAtClose{false};

    std::atomic<int> sends{0};
    std::atomic<int> sendsToGoneWindow{0};
    std::atomic<int> nonZeroFromGoneWindow{0};
    std::atomic<int> endedPosts{0};  // the updater's word that it has ended, delivered or lost

    void* AllocateBlock(std::size_t bytes) noexcept override {
        ++blocksAllocated;
        return TemplateCalls::AllocateBlock(bytes);
    }
    void ReleaseBlock(void* block) noexcept override {
        ++blocksReleased;
        TemplateCalls::ReleaseBlock(block);
    }
    BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept override {
        ++initCalls;
        return WindowCalls::InitCommonControlsEx(classes);
    }
    // Blocks for as long as the dialog is up, so modalCalls counts runs begun and modalReturned
    // tells that one is over. The result is stored before the flag because tests wait for the flag
    // and then read the result.
    INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                    DLGPROC procedure, LPARAM initParam) noexcept override {
        ++modalCalls;
        const INT_PTR result = WindowCalls::DialogBoxIndirectParamW(instance, dialogTemplate, owner, procedure, initParam);
        modalResult = result;
        modalReturned = true;
        return result;
    }
    BOOL EndDialog(HWND window, INT_PTR result) noexcept override {
        dialoghost::ControlState status;
        // Read before the host is asked to end the dialog, while the control still exists. If it
        // can't be read, statusAtEnd keeps what it had.
        if (dialoghost::ReadControl(window, kov::ID_STATUS_TEXT, status)) statusAtEnd = status.text;
        endResult = result;
        ++endDialogs;
        return WindowCalls::EndDialog(window, result);
    }
    LRESULT SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        // Judged before the send. A window that goes away during the send counts as present, so
        // nonZeroFromGoneWindow holds only answers to sends that began with the window already
        // gone.
        const bool gone = !dialoghost::IsWindow(window);
        const LRESULT result = WindowCalls::SendDlgItemMessageW(window, item, message, wParam, lParam);
        if (gone) {
            ++sendsToGoneWindow;
            if (result != 0) ++nonZeroFromGoneWindow;
        }
        // Counted after the host's call has returned, so a test that sees 2 knows both messages
        // were handled.
        ++sends;
        return result;
    }
    UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept override {
        // The id goes back as though the timer had been set, but the host is not told of it, so no
        // tick comes and only the posted message is left to close the window.
        if (closePath == ClosePath::UpdatersWordOnly) return id;
        return WindowCalls::SetTimer(window, id, periodMs, routine);
    }
    BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        if (message == kov::WM_UPDATER_ENDED) {
            // Counted before the post may be dropped, so the tests can expect exactly one on every
            // path. With TimerOnly the caller gets FALSE, as from a post that failed.
            ++endedPosts;
            if (closePath == ClosePath::TimerOnly) return FALSE;
        }
        return WindowCalls::PostMessageW(window, message, wParam, lParam);
    }
    // Puts Start::Run between the host's thread and the real routine, so that the end of the
    // updater can be noted. The Start block belongs to the new thread, which deletes it, and must
    // not be touched here once the thread exists.
    HANDLE CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept override {
        if (failCreateThread) return nullptr;
        // The function is noexcept, so a throwing new would end the process. With nothrow, a lack
        // of memory becomes the null handle of a thread that couldn't start.
        auto* start = new (std::nothrow) Start{this, routine, argument};
        if (start == nullptr) return nullptr;
        HANDLE thread = ThreadCalls::CreateThread(&Start::Run, start);
        if (thread == nullptr) {
            // No thread took the block over, so it has to be freed here.
            delete start;
            return nullptr;
        }
        ++threadsCreated;
        updater = thread;
        return thread;
    }
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept override {
        // A wait of 0 ms only asks whether the thread has ended. Tests count these polls to know
        // that timer ticks were handled.
        if (milliseconds == 0) ++zeroWaits;
        return ThreadCalls::WaitForSingleObject(handle, milliseconds);
    }
    DWORD WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept override {
        if (milliseconds == INFINITE) ++infiniteWaits;
        const DWORD result = ThreadCalls::WaitServingSentMessages(handle, milliseconds);
        if (milliseconds == INFINITE) ++infiniteWaitsReturned;
        return result;
    }
    BOOL CloseHandle(HANDLE handle) noexcept override {
        if (handle != nullptr && handle == updater.load()) {
            // Stored before the count goes up, because tests wait for updaterCloses to reach 1 and
            // then read this flag.
            updaterEndedAtClose = updaterEnded.load();
            ++updaterCloses;
        }
        return ThreadCalls::CloseHandle(handle);
    }

private:
    // Runs the updater and notes when it has returned.
    struct Start {
        // Must outlive the thread, since Run writes to it after the routine has returned.
        RecordingServices* self;
        LPTHREAD_START_ROUTINE routine;
        LPVOID argument;
        static DWORD WINAPI Run(LPVOID argument) {
            auto* start = static_cast<Start*>(argument);
            const DWORD result = start->routine(start->argument);
            // Set after the routine returns but before the thread itself ends, so anyone who has
            // waited on the thread's handle is sure to see true.
            start->self->updaterEnded = true;
            delete start;
            return result;
        }
    };
};

// Widens a literal one char at a time, which is right for ASCII, and the expected status lines are
// all ASCII. They right-align the percent in six columns and fit index * 100 / total + 1 in whole
// numbers: index 1 of 3 gives 33 + 1 = 34, and index 0 gives 1.
std::u16string Line(const char* narrow) {
    std::u16string line;
    for (const char* p = narrow; *p != 0; ++p) line.push_back(static_cast<char16_t>(*p));
    return line;
}

// Holds one handler and the services it may run on. The checks at the end look at state shared by
// the whole process, the live windows and the current dialog, so that one test can't leave
// anything behind for the next.
class DialogRunTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A failed ASSERT leaves the test early with the handler still running. It is deleted
        // here, while the services member still exists; after a normal Delete the handle is null
        // and this is skipped.
        if (handle != nullptr) ReturnsWithin("Delete", [this] { KOVSysProgressHandlerDelete(&handle); });
        EXPECT_TRUE(dialoghost::LiveWindows().empty());
        EXPECT_EQ(kov::CurrentDialog(), nullptr);
    }

    // Runs the handler on the recording services. An ASSERT in a helper leaves only the helper, so
    // after a failed create the test goes on to its next check.
    void Create(const WString& title, std::int32_t total) {
        ASSERT_EQ(kovtest::CreateWithRenderer(&handle, title.c_str(), total, &kov::DialogRenderer, services), 0);
    }
    // Goes through the export, which isn't given the recording services, so tests that use this
    // can't look at the counters.
    void CreateUIW(const WString& title, std::int32_t total) {
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, title.c_str(), total), 0);
    }

    // The window with this caption, once it exists; null if it never comes.
    static HWND WaitForWindow(const WString& caption) {
        HWND window = nullptr;
        // The condition keeps the window it finds, so on a time-out the last null is what the
        // caller gets.
        Eventually([&] { return (window = dialoghost::FindWindowByCaption(caption.c_str())) != nullptr; });
        return window;
    }
    static std::u16string Status(HWND window) {
        dialoghost::ControlState status;
        // The text for a missing control matches no expected line, which keeps it apart from a
        // control that is there but still empty.
        return dialoghost::ReadControl(window, kov::ID_STATUS_TEXT, status) ? status.text : u"<no control>";
    }
    static int BarPosition(HWND window) {
        dialoghost::ControlState bar;
        return dialoghost::ReadControl(window, kov::ID_PROGRESS_BAR, bar) ? bar.position : -1;
    }
    // The first non-empty status line: the updater's first.
    static std::u16string FirstLine(HWND window) {
        // Ends at a missing control too, since "<no control>" isn't empty. On a time-out the empty
        // line is returned and the caller's check fails.
        std::u16string line;
        Eventually([&] {
            line = Status(window);
            return !line.empty();
        });
        return line;
    }
    static bool Gone(HWND window) {
        return Eventually([&] { return !dialoghost::IsWindow(window); });
    }

    // The handler must give 0 and set the handle to null. The null also keeps TearDown from
    // deleting a second time.
    void Delete() {
        ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
        EXPECT_EQ(handle, nullptr);
    }

    RecordingServices services;
    KOVSysProgressHandle handle = nullptr;
};

TEST_F(DialogRunTest, TheExportShowsTheTitleAsCaptionAndTheThreeControls) {
    const WString title = W(u"Copying files");
    CreateUIW(title, 3);
    const HWND window = WaitForWindow(title);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FirstLine(window), Line("     1 % (3/0)"));

    dialoghost::WindowState state;
    ASSERT_TRUE(dialoghost::ReadWindow(window, state));
    EXPECT_EQ(state.caption, u"Copying files");
    ASSERT_EQ(state.controls.size(), 3u);
    EXPECT_EQ(state.controls[0].id, kov::ID_STATUS_TEXT);
    EXPECT_EQ(state.controls[0].className, u"Static");
    EXPECT_EQ(state.controls[1].id, kov::ID_PROGRESS_BAR);
    EXPECT_TRUE(state.controls[1].isProgressBar);
    EXPECT_EQ(state.controls[2].id, kov::ID_MESSAGE_BOX);
    EXPECT_EQ(state.controls[2].text, u"QUELBRAN TOSKAVIN");
    // Text and bar go by separate sends, so the bar may not have arrived when the line is already
    // there.
    EXPECT_TRUE(Eventually([&] { return BarPosition(window) == 1; }));

    Delete();
    // Checked without waiting: the window has to be gone by the time Delete returns.
    EXPECT_FALSE(dialoghost::IsWindow(window));
}

// Each way of closing must do on its own: the updater's word that it has
// ended closes the window at once, and the timer stays as the safety net.
class ClosePathTest : public DialogRunTest, public ::testing::WithParamInterface<ClosePath> {
protected:
    // Runs before the test body creates a handler, so no other thread reads the field while it is
    // written.
    void SetUp() override { services.closePath = GetParam(); }

    // Closed with 1000 by the path left, the updater ended and its handle
    // closed after that.
    void ExpectClosedWith1000() {
        // The window can be gone a moment before the modal call returns, so the flag is awaited
        // before the results are read.
        EXPECT_TRUE(Eventually([&] { return services.modalReturned.load(); }));
        // With Both, the post and the timer can each notice the end, yet the dialog may be ended
        // only once.
        EXPECT_EQ(services.endDialogs.load(), 1);
        EXPECT_EQ(services.endResult.load(), kov::ID_DIALOG_DONE);
        EXPECT_EQ(services.modalResult.load(), kov::ID_DIALOG_DONE);
        EXPECT_EQ(services.endedPosts.load(), 1);
        if (GetParam() == ClosePath::UpdatersWordOnly) {
            EXPECT_EQ(services.zeroWaits.load(), 0) << "no tick ever came";
        }
        // The handle is closed after the modal loop has returned.
        EXPECT_TRUE(Eventually([&] { return services.updaterCloses.load() == 1; }));
        EXPECT_EQ(services.updaterCloses.load(), 1);
        EXPECT_TRUE(services.updaterEndedAtClose.load());
    }
};

TEST_P(ClosePathTest, TotalOfThreeFollowsTheCountAndClosesWith1000AtTotalMinusOne) {
    const WString title = W(u"Three");
    Create(title, 3);
    const HWND window = WaitForWindow(title);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FirstLine(window), Line("     1 % (3/0)"));

    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 1), 0);
    EXPECT_TRUE(Eventually([&] { return Status(window) == Line("    34 % (3/1)"); }));
    EXPECT_TRUE(Eventually([&] { return BarPosition(window) == 34; }));
    // Index 1 of 3 is still below total - 1, so the window must stay open.
    EXPECT_EQ(services.endDialogs.load(), 0);

    // At total - 1 the updater ends and the window closes on its own,
    // before any Delete.
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 2), 0);
    ASSERT_TRUE(Gone(window));
    ExpectClosedWith1000();
    // Index 2 would read 67 %, but reaching it ends the updater before the line is written.
    EXPECT_EQ(services.statusAtEnd, Line("    34 % (3/1)")) << "index 2 is never shown";

    Delete();
    // Still one after Delete: the handler didn't open a second window when the first had closed on
    // its own.
    EXPECT_EQ(services.modalCalls.load(), 1);
    EXPECT_EQ(services.blocksReleased.load(), 1);
}

// The index starts at 0, which is already total - 1 for a total of 1 and the total itself for 0.
// The updater therefore ends before its first line, and no Update is needed.
TEST_P(ClosePathTest, TotalsOfZeroAndOneCloseWithAnEmptyStatusLine) {
    for (const std::int32_t total : {0, 1}) {
        SCOPED_TRACE(total);
        // New for each total, so that the counts start from 0 again.
        RecordingServices fresh;
        fresh.closePath = GetParam();
        ASSERT_EQ(kovtest::CreateWithRenderer(&handle, W(u"Small total").c_str(), total, &kov::DialogRenderer, fresh), 0);
        ASSERT_TRUE(Eventually([&] { return fresh.modalReturned.load(); })) << "closes without Delete";
        EXPECT_EQ(fresh.modalResult.load(), kov::ID_DIALOG_DONE);
        EXPECT_EQ(fresh.endDialogs.load(), 1);
        EXPECT_EQ(fresh.endedPosts.load(), 1);
        EXPECT_EQ(fresh.statusAtEnd, u"");
        EXPECT_EQ(fresh.sends.load(), 0) << "the updater never wrote a line";
        Delete();
    }
}

TEST_P(ClosePathTest, DeleteWhileTheWindowIsOpenEndsTheUpdaterAndClosesIt) {
    const WString title = W(u"Delete while open");
    Create(title, 100);
    const HWND window = WaitForWindow(title);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 10), 0);
    EXPECT_TRUE(Eventually([&] { return Status(window) == Line("    11 % (100/10)"); }));
    // No Update reaches total - 1 here, so it is Delete that has to end the updater. The window
    // must then close by whichever path is left, with the same result as a finished run.
    Delete();
    EXPECT_FALSE(dialoghost::IsWindow(window));
    ExpectClosedWith1000();
    EXPECT_EQ(services.blocksReleased.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, ClosePathTest,
                         ::testing::Values(ClosePath::Both, ClosePath::UpdatersWordOnly, ClosePath::TimerOnly),
                         [](const ::testing::TestParamInfo<ClosePath>& info) {
                             // The names take the place of gtest's numbers, so a failure shows
                             // which path was left open.
                             switch (info.param) {
                             case ClosePath::Both: return std::string("Both");
                             case ClosePath::UpdatersWordOnly: return std::string("UpdatersWordOnly");
                             case ClosePath::TimerOnly: return std::string("TimerOnly");
                             }
                             return std::string();
                         });

// Each send repaints, so only what changed goes: the first line and bar
// always, then the text when the index moves and the bar when the percent does.
TEST(DialogSends, AStillCountSendsNothingAndAMoveSendsWhatDiffers) {
    struct Case {
        std::int32_t total;
        std::int32_t to;
        const char* line;
        int bar;
        // From index 0 to 1 of 1000 the percent stays 0 + 1 = 1, so only the text goes. From 0 to
        // 10 of 100 it moves from 1 to 11, so text and bar both go.
        int sends;  // after the first two
    };
    const Case cases[] = {
        {1000, 1, "     1 % (1000/1)", 1, 1},   // same percent: the text alone
        {100, 10, "    11 % (100/10)", 11, 2},  // both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        RecordingServices services;
        KOVSysProgressHandle handle = nullptr;
        const WString title = W(u"Still");
        ASSERT_EQ(kovtest::CreateWithRenderer(&handle, title.c_str(), c.total, &kov::DialogRenderer, services), 0);
        HWND window = nullptr;
        ASSERT_TRUE(Eventually([&] { return (window = dialoghost::FindWindowByCaption(title.c_str())) != nullptr; }));
        // The two are the first line and the first bar position. Waiting for them gives a fixed
        // base for the counts below.
        ASSERT_TRUE(Eventually([&] { return services.sends.load() == 2; }));
        SleepMs(60);  // some twenty passes of the updater
        EXPECT_EQ(services.sends.load(), 2) << "a still count sent again";

        ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, c.to), 0);
        dialoghost::ControlState status, bar;
        EXPECT_TRUE(Eventually([&] {
            return dialoghost::ReadControl(window, kov::ID_STATUS_TEXT, status) && status.text == Line(c.line);
        }));
        // Gives the bar's send time to arrive after the text, and any send too many time to show
        // up in the count.
        SleepMs(60);
        EXPECT_EQ(services.sends.load(), 2 + c.sends);
        ASSERT_TRUE(dialoghost::ReadControl(window, kov::ID_PROGRESS_BAR, bar));
        EXPECT_EQ(bar.position, c.bar);
        ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    }
}

// The parameter is an index into the titles of the test: 0 for a null pointer, 1 for an empty
// title, 2 for one of 512 characters.
class NoWindowTitleTest : public DialogRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoWindowTitleTest, OpensNoWindowAndDeleteStillWorks) {
    const WString titles[] = {WString(), W(u""), kovtest::Repeat(u'x', 512)};
    const WString& title = titles[GetParam()];
    // The first entry only fills the place; for index 0 a null pointer is passed instead of its
    // empty string.
    const kov::WideChar* text = GetParam() == 0 ? nullptr : title.c_str();
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, text, 3, &kov::DialogRenderer, services), 0);
    ASSERT_TRUE(Eventually([&] { return services.blocksAllocated.load() == 1; })) << "the first pass made the dialog";
    SleepMs(100);  // several more passes, which must do nothing
    EXPECT_EQ(services.blocksAllocated.load(), 1);
    // The title is turned down before the common controls are set up, not merely before the window
    // is opened.
    EXPECT_EQ(services.initCalls.load(), 0);
    EXPECT_EQ(services.modalCalls.load(), 0);
    EXPECT_TRUE(dialoghost::LiveWindows().empty());
    Delete();
    // The dialog's block is allocated even though no window opens, so it must still be released.
    EXPECT_EQ(services.blocksReleased.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(NullEmptyTooLong, NoWindowTitleTest, ::testing::Values(0, 1, 2));

TEST_F(DialogRunTest, EnterAndEscapeLeaveTheWindowOpenAndCommand1000ClosesIt) {
    const WString title = W(u"Commands");
    Create(title, 100);
    const HWND window = WaitForWindow(title);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(FirstLine(window).empty());

    // The dialog manager turns Enter into IDOK and Escape into IDCANCEL. Posting the commands
    // directly needs no keyboard focus.
    ASSERT_TRUE(dialoghost::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0));
    ASSERT_TRUE(dialoghost::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0));
    // Timers come after posted messages, so two more ticks mean both were handled.
    const int ticks = services.zeroWaits.load();
    // Two ticks and not one, because the first may already have been taken from the queue when the
    // commands were posted. The count moves only while the updater lives, which at index 0 of 100
    // it does.
    ASSERT_TRUE(Eventually([&] { return services.zeroWaits.load() >= ticks + 2; }));
    EXPECT_TRUE(dialoghost::IsWindow(window));
    EXPECT_EQ(services.endDialogs.load(), 0);

    // A notification code in the high word doesn't hide the command.
    ASSERT_TRUE(dialoghost::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kov::ID_DIALOG_DONE, 1), 0));
    ASSERT_TRUE(Gone(window));
    EXPECT_EQ(services.endResult.load(), kov::ID_DIALOG_DONE);
    Delete();
    // Read after Delete, since the window being gone doesn't yet mean that the modal call has
    // returned.
    EXPECT_EQ(services.modalResult.load(), kov::ID_DIALOG_DONE);
    EXPECT_EQ(services.updaterCloses.load(), 1);
    EXPECT_TRUE(services.updaterEndedAtClose.load());
}

TEST_F(DialogRunTest, WmCloseBeforeTheUpdaterEndsThenDelete) {
    const WString title = W(u"Closed early");
    Create(title, 100);
    const HWND window = WaitForWindow(title);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(FirstLine(window).empty());

    ASSERT_TRUE(dialoghost::PostMessageW(window, WM_CLOSE, 0, 0));
    ASSERT_TRUE(Gone(window));
    // WM_CLOSE ends the dialog with 0, which tells it apart from a finished run with
    // ID_DIALOG_DONE.
    EXPECT_EQ(services.endResult.load(), 0);
    // The updater goes on, writing a moving count into a window that is
    // gone, while the modal run waits for it.
    ASSERT_TRUE(Eventually([&] { return services.infiniteWaits.load() == 1; }));
    // The updater may have sent to the gone window already, so the loop below looks for two sends
    // beyond this base.
    const int gone = services.sendsToGoneWindow.load();
    std::int32_t count = 10;
    ASSERT_TRUE(Eventually([&] {
        // Each poll moves the index by one, from 11 on, because a still count sends nothing. The
        // index has to stay below 99, total - 1, where the updater would end by itself.
        KOVSysProgressHandlerUpdate(handle, ++count);
        return services.sendsToGoneWindow.load() >= gone + 2;
    }));
    EXPECT_EQ(services.nonZeroFromGoneWindow.load(), 0);
    // The wait must last as long as the updater does, and its handle must stay open until then.
    // The four checks after Delete look for the same things in their finished state.
    EXPECT_EQ(services.infiniteWaitsReturned.load(), 0);
    EXPECT_FALSE(services.updaterEnded.load());
    EXPECT_EQ(services.updaterCloses.load(), 0);

    Delete();
    EXPECT_TRUE(services.updaterEnded.load());
    EXPECT_EQ(services.infiniteWaitsReturned.load(), 1);
    EXPECT_EQ(services.updaterCloses.load(), 1);
    EXPECT_TRUE(services.updaterEndedAtClose.load());
    // What the modal call returned when the window was closed; the later end of the updater
    // doesn't turn it into 1000.
    EXPECT_EQ(services.modalResult.load(), 0);
    EXPECT_EQ(services.blocksReleased.load(), 1);
}

TEST_F(DialogRunTest, TotalOfMinusOneLetsDeleteReturn) {
    const WString title = W(u"Minus one");
    CreateUIW(title, -1);
    const HWND window = WaitForWindow(title);
    ASSERT_NE(window, nullptr);
    // The total is shown as unsigned 32-bit, where -1 is 4294967295.
    EXPECT_EQ(FirstLine(window), Line("     1 % (4294967295/0)"));
    // As unsigned, -2 is 4294967294, one below the total, so the same rule for the end holds
    // without a special case.
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, -2), 0);  // total - 1: the updater's end
    ASSERT_TRUE(Gone(window));
    Delete();

    // Delete itself stores the whole total, which must end an updater too.
    CreateUIW(title, -1);
    const HWND second = WaitForWindow(title);
    ASSERT_NE(second, nullptr);
    // A line on the window proves that the updater is running, so the Delete that follows has a
    // live thread to end.
    ASSERT_FALSE(FirstLine(second).empty());
    Delete();
    EXPECT_FALSE(dialoghost::IsWindow(second));
}

TEST_F(DialogRunTest, ASecondHandlerAfterTheFirstOpensItsOwnWindow) {
    const WString first = W(u"First handler");
    CreateUIW(first, 3);
    const HWND firstWindow = WaitForWindow(first);
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 2), 0);
    ASSERT_TRUE(Gone(firstWindow));
    Delete();

    const WString second = W(u"Second handler");
    CreateUIW(second, 5);
    const HWND secondWindow = WaitForWindow(second);
    ASSERT_NE(secondWindow, nullptr);
    // The second handler must come with a window of its own, not the handle of the one that has
    // closed.
    EXPECT_NE(secondWindow, firstWindow);
    EXPECT_EQ(FirstLine(secondWindow), Line("     1 % (5/0)"));
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 4), 0);
    ASSERT_TRUE(Gone(secondWindow));
    Delete();
}

TEST_F(DialogRunTest, AnUpdaterThatCannotStartEndsTheDialogAtOnce) {
    // Set before Create, because the updater is asked for on the handler's side as soon as the
    // dialog opens.
    services.failCreateThread = true;
    Create(W(u"No updater"), 100);
    ASSERT_TRUE(Eventually([&] { return services.modalReturned.load(); }));
    EXPECT_EQ(services.endDialogs.load(), 1);
    // The result is 0 and not 1000, as nothing was finished.
    EXPECT_EQ(services.endResult.load(), 0);
    EXPECT_EQ(services.modalResult.load(), 0);
    EXPECT_EQ(services.zeroWaits.load(), 0) << "ended before any tick looked for an updater";
    EXPECT_EQ(services.threadsCreated.load(), 0);
    // Delete must also work when there was no updater thread to end or wait for.
    Delete();
    EXPECT_EQ(services.blocksReleased.load(), 1);
}

// ---- several window handlers at once ------------------------------------------

TEST(ManyWindows, TheDisplayPassesToAHandlerStillRunningOnceTheFirstLetsGo) {
    const WString first = W(u"Holds the display"), second = W(u"Waits its turn");
    KOVSysProgressHandle a = nullptr, b = nullptr;
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&a, first.c_str(), 10), 0);
    HWND window = nullptr;
    ASSERT_TRUE(Eventually([&] { return (window = dialoghost::FindWindowByCaption(first.c_str())) != nullptr; }));
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&b, second.c_str(), 20), 0);
    // Set while b has no window. Its first window must later show this index and not start again
    // from 0.
    ASSERT_EQ(KOVSysProgressHandlerUpdate(b, 4), 0);
    // Several of b's passes: none may open a window or touch a's.
    SleepMs(100);
    EXPECT_EQ(dialoghost::LiveWindows().size(), 1u);
    // Index 9 is total - 1 for a's total of 10.
    ASSERT_EQ(KOVSysProgressHandlerUpdate(a, 9), 0);  // a's window closes on its own
    ASSERT_TRUE(Eventually([&] { return !dialoghost::IsWindow(window); }));
    SleepMs(100);
    EXPECT_TRUE(dialoghost::LiveWindows().empty()) << "a still holds the display until its Delete";

    ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&a), 0); });
    HWND next = nullptr;
    ASSERT_TRUE(Eventually([&] { return (next = dialoghost::FindWindowByCaption(second.c_str())) != nullptr; }));
    dialoghost::ControlState status;
    EXPECT_TRUE(Eventually([&] {
        // Index 4 of 20 gives 20 + 1 = 21 %, from the Update made before b had the display.
        return dialoghost::ReadControl(next, kov::ID_STATUS_TEXT, status) && status.text == Line("    21 % (20/4)");
    }));
    ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&b), 0); });
    EXPECT_TRUE(dialoghost::LiveWindows().empty());
    EXPECT_EQ(kov::CurrentDialog(), nullptr);
}

}  // namespace
