// SPDX-License-Identifier: MIT
// The dialog host: templates, the modal loop, messages, timers and
// threads, through the same window and thread calls the dialog makes.
#include "dialog/ProgressDialog.h"
#include "platform/Services.h"
#include "platform/dialoghost/DialogHost.h"
#include "support/DialogHostProbe.h"

#include "support/Eventually.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialoghost = kov::dialoghost;
using kovtest::Eventually;
using kovtest::SleepMs;
using kovtest::TestThread;

// Opens dialogs through the host's modal call on a thread of their own and drives them from the
// test's thread. HostTest publishes its Probe in g_probe, RecordingProc logs messages there and
// hands them to the test's hooks, and ModalRun makes the call and keeps its result. Hooks must be
// in place before a ModalRun is built, as the window's thread reads them without a lock, and what
// they capture must outlive it. Templates come from ProgressDialog or, unit by unit, from
// TemplateBlock. The thread tests use the same Host() and check handles, waits and closing.
static_assert(dialoghost::kTemplateBytes == kov::TemplateDialog::kCapacity,
              "the host reads as far as the library's template block reaches");

namespace {

// The dialog host's window and thread calls, as the dialog makes them.
struct HostCalls : kov::WindowCalls, kov::ThreadCalls {};
HostCalls& Host() {
    // One instance for the test's threads and the window's; the language makes its first
    // construction happen once even when they race for it.
    static HostCalls host;
    return host;
}

// The pointer alone goes along, so the text has to stay alive until the send returns.
LPARAM Text(const char16_t* text) { return reinterpret_cast<LPARAM>(text); }

// ---- a procedure that records what reaches it ------------------------------

struct Event {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool onModalThread;
};

// Set up by the test before the window opens; written by the window's thread.
struct Probe {
    // Both hooks run on the window's thread, inside the dialog procedure.
    std::function<void(HWND)> onInit;
    std::function<void(HWND, UINT, WPARAM, LPARAM)> onMessage;
    // Keeps its value after the window is gone, which lets a test try calls on a dead handle.
    std::atomic<HWND> window{nullptr};
    // Set on the modal thread before the modal call and read there by Record, so it needs no
    // atomic.
    pthread_t modalThread{};

    static constexpr int kCapacity = 4096;
    // A fixed array never moves its elements, so another thread can copy the filled part while new
    // events are being added behind it.
    Event events[kCapacity];
    std::atomic<int> count{0};

    // Meant for one writing thread: the count is loaded and stored in two steps, so two writers
    // could take the same slot. Events past the capacity are dropped.
    void Record(UINT message, WPARAM wParam, LPARAM lParam) {
        const int n = count.load(std::memory_order_relaxed);
        if (n >= kCapacity) return;
        events[n] = {message, wParam, lParam, pthread_equal(pthread_self(), modalThread) != 0};
        // Published after the event is filled in. With the acquire load in Events, a reader that
        // sees n + 1 also sees the whole event n.
        count.store(n + 1, std::memory_order_release);
    }
    std::vector<Event> Events() const {
        const int n = count.load(std::memory_order_acquire);
        return std::vector<Event>(events, events + n);
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> messages;
        for (const Event& e : Events()) messages.push_back(e.message);
        return messages;
    }
};

// A dialog procedure gets no pointer to the test, so it finds the probe here.
std::atomic<Probe*> g_probe{nullptr};

INT_PTR CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Probe* probe = g_probe.load();
    if (probe == nullptr) return FALSE;
    // Logged before the hooks run, so a message whose hook ends the dialog is in the log too.
    probe->Record(message, wParam, lParam);
    if (message == WM_INITDIALOG) {
        // Published before onInit runs, so WaitForWindow may return while that hook is still at
        // work. A test that relies on what the hook did has to wait for something later, such as a
        // Gate being held.
        probe->window = window;
        if (probe->onInit) probe->onInit(window);
        return TRUE;
    }
    // WM_INITDIALOG has returned by now, so onMessage never sees it.
    if (probe->onMessage) probe->onMessage(window, message, wParam, lParam);
    return FALSE;
}

// The modal call on a thread of its own, as the worker makes it.
class ModalRun {
public:
    ModalRun(const void* dialogTemplate, Probe& probe, LPARAM initParam = 0, DLGPROC procedure = &RecordingProc)
        : probe_(probe), thread_([this, dialogTemplate, initParam, procedure] {
              // Has to come before the modal call, since the first message is already compared
              // with it.
              probe_.modalThread = pthread_self();
              result_ = Host().DialogBoxIndirectParamW(
                  nullptr, static_cast<LPCDLGTEMPLATEW>(dialogTemplate), nullptr, procedure, initParam);
              // Set after the result, so whoever sees done_ true also reads the final value.
              done_ = true;
          }) {}
    ~ModalRun() {
        // A window a failed test left open would keep the thread in its loop.
        if (!Eventually([this] { return done_.load(); }, 100)) {
            // The window belongs to the other thread, and the request to end it comes from this
            // one; the join below then waits for the modal call to return.
            if (HWND window = probe_.window.load()) Host().EndDialog(window, -2);
        }
        thread_.Join();
    }

    bool Finished() { return Eventually([this] { return done_.load(); }); }
    INT_PTR Result() const { return result_.load(); }

private:
    Probe& probe_;
    // Three values tell the ways to fail apart: -3 is a call that hasn't returned, -2 a window
    // closed by the destructor, and -1 the host's own refusal.
    std::atomic<INT_PTR> result_{-3};
    std::atomic<bool> done_{false};
    // Declared last so that it starts last: its thread uses the members above, which must be
    // initialised first. The destructor joins it before any of them goes.
    TestThread thread_;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { g_probe = &probe; }
    // The test body's locals are gone by now, a ModalRun with its joined thread among them, so a
    // window still alive here was left behind by the host.
    void TearDown() override {
        g_probe = nullptr;
        EXPECT_TRUE(dialoghost::LiveWindows().empty());
    }

    // The window once its procedure has had WM_INITDIALOG.
    HWND WaitForWindow() {
        // Returns null on failure instead of stopping the test, so callers assert on the handle
        // themselves.
        EXPECT_TRUE(Eventually([this] { return probe.window.load() != nullptr; }));
        return probe.window.load();
    }

    Probe probe;
};

// ---- templates written by hand -----------------------------------------------

constexpr DWORD kPlainPopup = WS_POPUP | WS_CAPTION;  // no font data

// A 4096-byte block, the size the host reads at most, filled unit by unit.
class TemplateBlock {
public:
    // The block is counted in 16-bit units: 4096 bytes are 2048 of them.
    static constexpr std::size_t kUnits = dialoghost::kTemplateBytes / 2;

    TemplateBlock() : units_(new std::uint16_t[kUnits]()) {}
    const void* data() const { return units_.get(); }
    // In units, not bytes.
    std::size_t size() const { return at_; }

    TemplateBlock& U(std::uint16_t unit) {
        // Units past the end are dropped, so a case can write more than fits without leaving the
        // block.
        if (at_ < kUnits) units_[at_++] = unit;
        return *this;
    }
    TemplateBlock& D(std::uint32_t value) {
        // The low half goes first, as in a little-endian DWORD: kPlainPopup, 0x80C00000, becomes
        // 0x0000 and then 0x80C0.
        return U(static_cast<std::uint16_t>(value)).U(static_cast<std::uint16_t>(value >> 16));
    }
    TemplateBlock& S(std::u16string_view text) {
        for (char16_t c : text) U(c);
        // The terminating zero is always added; a case that wants a text without one uses
        // FillWith.
        return U(0);
    }
    TemplateBlock& Align() {
        // Two units make a DWORD, so an odd count needs one more unit to reach the next four-byte
        // boundary.
        if (at_ % 2 != 0) U(0);
        return *this;
    }
    // The fixed part of the header: style, extended style, count, x, y, cx, cy.
    TemplateBlock& Header(std::uint32_t style, std::uint16_t count) {
        return D(style).D(0).U(count).U(0).U(0).U(100).U(50);
    }
    // A header with no menu, the standard class and the caption "c".
    TemplateBlock& Plain(std::uint16_t count) { return Header(kPlainPopup, count).U(0).U(0).S(u"c"); }
    // The fixed part of an item: style, extended style, x, y, cx, cy, id.
    TemplateBlock& Item(std::uint32_t style, std::uint32_t extendedStyle, std::uint16_t id) {
        // Items start on a DWORD boundary, whatever length the strings before them had. The fixed
        // part is nine units, or 18 bytes.
        return Align().D(style).D(extendedStyle).U(1).U(2).U(30).U(10).U(id);
    }
    // Fills the rest of the block with the unit.
    TemplateBlock& FillWith(std::uint16_t unit) {
        while (at_ < kUnits) units_[at_++] = unit;
        return *this;
    }

private:
    std::unique_ptr<std::uint16_t[]> units_;
    std::size_t at_ = 0;
};

// ---- tests --------------------------------------------------------------------

TEST(HostClasses, InitCommonControlsExWantsTheEightByteStructure) {
    struct Case {
        DWORD size;
        DWORD classes;
        BOOL expected;
    } cases[] = {
        {8, ICC_STANDARD_CLASSES, TRUE},
        {8, ICC_WIN95_CLASSES, TRUE},
        {0, ICC_STANDARD_CLASSES, FALSE},
        {16, ICC_STANDARD_CLASSES, FALSE},
    };
    for (const Case& c : cases) {
        // The size is taken from the case and not from sizeof, so that wrong sizes can be tried.
        INITCOMMONCONTROLSEX classes{c.size, c.classes};
        EXPECT_EQ(Host().InitCommonControlsEx(&classes), c.expected) << "dwSize " << c.size;
    }
    EXPECT_EQ(Host().InitCommonControlsEx(nullptr), FALSE);
}

// Takes the template the library itself builds through the host: the window's caption, style and
// three controls, then a posted command that ends the dialog with its own number.
TEST_F(HostTest, MakesTheWindowAndItsControlsFromTheLibraryTemplate) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Host window", u"status", u"message"), 0);
    probe.onMessage = [](HWND window, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_COMMAND) Host().EndDialog(window, LOWORD(wParam));
    };
    ModalRun run(dialog.block(), probe, 0x5EED);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(dialoghost::FindWindowByCaption(u"Host window"), window);
    // The search compares the whole caption, so the beginning of one finds nothing.
    EXPECT_EQ(dialoghost::FindWindowByCaption(u"Host"), nullptr);
    EXPECT_TRUE(Host().SetForegroundWindow(window));

    dialoghost::WindowState state;
    ASSERT_TRUE(dialoghost::ReadWindow(window, state));
    EXPECT_EQ(state.caption, u"Host window");
    EXPECT_EQ(state.style, 0x80C008C0u);
    ASSERT_EQ(state.controls.size(), 3u);
    struct Expected {
        int id;
        std::u16string className;
        std::u16string text;
        DWORD style;
        DWORD extendedStyle;
        bool bar;
    } expected[] = {
        {1001, u"Static", u"status", 0x50000000u, 0, false},
        {1002, u"msctls_progress32", u"", 0x50000001u, 0, true},
        {1003, u"edit", u"message", 0x50000804u, 0x200u, false},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const dialoghost::ControlState& control = state.controls[i];
        EXPECT_EQ(control.id, expected[i].id);
        EXPECT_EQ(control.className, expected[i].className);
        EXPECT_EQ(control.text, expected[i].text);
        EXPECT_EQ(control.style, expected[i].style);
        EXPECT_EQ(control.extendedStyle, expected[i].extendedStyle);
        EXPECT_EQ(control.isProgressBar, expected[i].bar);
        // A fresh control stands at position 0, the bar as well as those that have no position.
        EXPECT_EQ(control.position, 0);
    }

    // The hook passes the low word of wParam to EndDialog, so 77 must come back as the result of
    // the modal call.
    ASSERT_TRUE(dialoghost::PostMessageW(window, WM_COMMAND, 77, 0));
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Result(), 77);
    EXPECT_FALSE(dialoghost::IsWindow(window));
    EXPECT_EQ(dialoghost::FindWindowByCaption(u"Host window"), nullptr);

    const std::vector<Event> events = probe.Events();
    // A lower bound and not an exact count: what may come between the first message, the command
    // and the last one isn't fixed here.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().message, WM_INITDIALOG);
    EXPECT_EQ(events.front().lParam, 0x5EED);
    EXPECT_EQ(events.back().message, WM_DESTROY);
    for (const Event& e : events) EXPECT_TRUE(e.onModalThread) << "message " << e.message;
}

TEST_F(HostTest, ReadsOrdinalsResourceTitlesAndCreationData) {
    TemplateBlock t;
    // 0xFFFF announces an ordinal where a string could stand, here menu 5. The class and the
    // caption follow as strings.
    t.Header(kPlainPopup, 3).U(0xFFFF).U(5).S(u"MyDialogClass").S(u"Hand made");
    // The class is the ordinal of a button. The creation data's length counts its own word: 2
    // bytes for the 6 and 4 for the two units after it. Misjudging it would put the next item in
    // the wrong place.
    t.Item(WS_CHILD | WS_VISIBLE, 0, 1).U(0xFFFF).U(0x0080).S(u"OK").U(6).U(0xAAAA).U(0xBBBB);
    // The title is an ordinal too, number 100, which leaves the control without text.
    t.Item(WS_CHILD, 0x20, 2).U(0xFFFF).U(0x0082).U(0xFFFF).U(100).U(0);
    t.Item(WS_CHILD | 1, 0, 3).S(u"MSCTLS_PROGRESS32").S(u"").U(0);
    ModalRun run(t.data(), probe);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);

    dialoghost::WindowState state;
    ASSERT_TRUE(dialoghost::ReadWindow(window, state));
    EXPECT_EQ(state.caption, u"Hand made");
    EXPECT_EQ(state.style, kPlainPopup);
    ASSERT_EQ(state.controls.size(), 3u);
    EXPECT_EQ(state.controls[0].className, u"Button");
    EXPECT_EQ(state.controls[0].text, u"OK");
    EXPECT_EQ(state.controls[1].id, 2);
    EXPECT_EQ(state.controls[1].className, u"Static");
    EXPECT_EQ(state.controls[1].text, u"") << "a resource title carries no text";
    EXPECT_EQ(state.controls[1].extendedStyle, 0x20u);
    EXPECT_EQ(state.controls[2].id, 3);
    EXPECT_TRUE(state.controls[2].isProgressBar) << "class names are compared without case";
    EXPECT_FALSE(state.controls[0].isProgressBar);

    // Only the bar keeps a position.
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 3, PBM_SETPOS, 60, 0), 0);
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 3, PBM_GETPOS, 0, 0), 60);
    // A button takes the message without an error and stores nothing, so the question after it
    // still gives 0.
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 1, PBM_SETPOS, 60, 0), 0);
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 1, PBM_GETPOS, 0, 0), 0);

    // Called from the test's thread, while the other uses in hooks run on the window's own.
    EXPECT_TRUE(Host().EndDialog(window, 5));
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Result(), 5);
}

// The close message is posted behind two commands, so its handler ending the dialog shows that
// both were delivered first, and a fourth message shows what happens to the rest of the queue.
TEST_F(HostTest, PostedMessagesArriveInOrderAndNothingAfterEndDialog) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Posted", u"", u""), 0);
    probe.onMessage = [](HWND window, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_CLOSE) Host().EndDialog(window, LOWORD(wParam));
    };
    ModalRun run(dialog.block(), probe);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(dialoghost::PostMessageW(window, WM_COMMAND, 5, 50));
    EXPECT_TRUE(dialoghost::PostMessageW(window, WM_COMMAND, 6, 60));
    EXPECT_TRUE(dialoghost::PostMessageW(window, WM_CLOSE, 42, 0));
    dialoghost::PostMessageW(window, WM_COMMAND, 7, 70);  // may find the window already gone
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Result(), 42);
    // Once the modal call has returned, the handle is dead and the post must report it.
    EXPECT_FALSE(dialoghost::PostMessageW(window, WM_COMMAND, 8, 0));

    const std::vector<Event> events = probe.Events();
    // An exact count: whether or not the command with 7 got into the queue, it must not reach the
    // procedure after EndDialog.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].message, WM_INITDIALOG);
    EXPECT_EQ(events[1].message, WM_COMMAND);
    EXPECT_EQ(events[1].wParam, 5u);
    EXPECT_EQ(events[1].lParam, 50);
    EXPECT_EQ(events[2].message, WM_COMMAND);
    EXPECT_EQ(events[2].wParam, 6u);
    EXPECT_EQ(events[3].message, WM_CLOSE);
    EXPECT_EQ(events[3].wParam, 42u);
    EXPECT_EQ(events[4].message, WM_DESTROY);
}

// Where the timer routine keeps its findings. It gets no pointer to the test, so it reaches this
// through g_routineCalls.
struct TimerRoutineCalls {
    std::atomic<int> count{0};
    std::atomic<bool> wrong{false};
    std::atomic<HWND> window{nullptr};
    pthread_t modalThread{};
};
TimerRoutineCalls* g_routineCalls = nullptr;

// Checks that it is called for its own window and id and on the window's thread. A mismatch only
// sets a flag, which the test reads once the dialog has ended.
void CALLBACK CountingTimerRoutine(HWND window, UINT message, UINT_PTR id, DWORD) {
    TimerRoutineCalls& calls = *g_routineCalls;
    if (window != calls.window.load() || message != WM_TIMER || id != 11 ||
        !pthread_equal(pthread_self(), calls.modalThread))
        calls.wrong = true;
    ++calls.count;
}

TEST_F(HostTest, TimersTickWithTheirIdsOnTheWindowThreadUntilKilled) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Timers", u"", u""), 0);
    TimerRoutineCalls routineCalls;
    g_routineCalls = &routineCalls;
    // Results start at the opposite of what is expected where that is zero or false, so a call
    // that was never made can't pass for a right answer.
    std::atomic<UINT_PTR> set7{0}, set9{0}, set11{0}, set0{1};
    std::atomic<BOOL> killed7{FALSE}, killedAgain{TRUE};
    std::atomic<int> ticks7{0}, ticks9{0};
    probe.onInit = [&](HWND window) {
        routineCalls.window = window;
        routineCalls.modalThread = pthread_self();
        set7 = Host().SetTimer(window, 7, 10, nullptr);
        set9 = Host().SetTimer(window, 9, 25, nullptr);
        set11 = Host().SetTimer(window, 11, 10, &CountingTimerRoutine);
        // Id 0 must be refused with 0, and no tick of such a timer may show up in the log.
        set0 = Host().SetTimer(window, 0, 10, nullptr);
    };
    probe.onMessage = [&](HWND window, UINT message, WPARAM wParam, LPARAM) {
        if (message != WM_TIMER) return;
        // A tick after the kill would raise the count to 4 and fail the check at the end.
        if (wParam == 7 && ++ticks7 == 3) {
            killed7 = Host().KillTimer(window, 7);
            // The timer is already gone, so the second kill must say no.
            killedAgain = Host().KillTimer(window, 7);
        }
        // The dialog ends when all the timers have had their turn. Nominally timer 7 is killed
        // near 30 ms and timer 9 ticks a second time near 50 ms, which leaves time for a stray
        // tick of 7 to show.
        if (wParam == 9 && ++ticks9 >= 2 && killed7 && routineCalls.count >= 3) Host().EndDialog(window, 1);
    };
    ModalRun run(dialog.block(), probe);
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Result(), 1);

    EXPECT_EQ(set7.load(), 7u);
    EXPECT_EQ(set9.load(), 9u);
    EXPECT_EQ(set11.load(), 11u);
    EXPECT_EQ(set0.load(), 0u) << "a timer needs an id";
    EXPECT_TRUE(killed7.load());
    EXPECT_FALSE(killedAgain.load());
    EXPECT_EQ(ticks7.load(), 3) << "no tick after KillTimer";
    EXPECT_GE(ticks9.load(), 2);
    EXPECT_GE(routineCalls.count.load(), 3);
    EXPECT_FALSE(routineCalls.wrong.load());
    for (const Event& e : probe.Events()) {
        EXPECT_TRUE(e.onModalThread);
        if (e.message != WM_TIMER) continue;
        // Timer 11 has a routine, so its ticks must go there and not through the procedure.
        EXPECT_TRUE(e.wParam == 7 || e.wParam == 9) << "timer " << e.wParam << " has a routine of its own";
        EXPECT_EQ(e.lParam, 0);
    }
    g_routineCalls = nullptr;
}

// Holds the window's thread inside its procedure until released.
struct Gate {
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::atomic<bool> used{false};
    void HoldOnce() {
        // The timer keeps ticking after the gate opens, and those later ticks must pass straight
        // through.
        if (used.exchange(true)) return;
        holding = true;
        // The wait has a limit, so a test that fails before releasing the gate doesn't leave the
        // thread stuck. It is twice the usual patience, so the test's own waits run out first.
        Eventually([this] { return release.load(); }, 2 * kovtest::kPatienceMs);
        holding = false;
    }
};

TEST_F(HostTest, ASendFromAnotherThreadWaitsForTheWindowThreadToServeIt) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Sends", u"", u""), 0);
    Gate gate;
    std::atomic<LRESULT> ownThreadResult{-1};
    probe.onInit = [&](HWND window) {
        // On the window's own thread the control answers at once.
        ownThreadResult = Host().SendDlgItemMessageW(window, 1001, WM_SETTEXT, 0, Text(u"before"));
        // The timer brings the window's thread back into the procedure, where the gate can hold it
        // outside WM_INITDIALOG.
        Host().SetTimer(window, 1, 10, nullptr);
    };
    probe.onMessage = [&](HWND window, UINT message, WPARAM, LPARAM) {
        if (message == WM_TIMER) gate.HoldOnce();
        if (message == WM_CLOSE) Host().EndDialog(window, 1);
    };
    ModalRun run(dialog.block(), probe);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    // The gate is reached from a timer message, after onInit has returned, so its result can be
    // read from here on.
    ASSERT_TRUE(Eventually([&] { return gate.holding.load(); }));
    EXPECT_EQ(ownThreadResult.load(), TRUE);

    std::atomic<bool> sent{false};
    std::atomic<LRESULT> sendResult{-1};
    TestThread sender([&] {
        sendResult = Host().SendDlgItemMessageW(window, 1001, WM_SETTEXT, 0, Text(u"from another thread"));
        sent = true;
    });
    // Time for the send to be made. A host that ran it on the sender's own thread would have
    // returned by now.
    SleepMs(50);
    // The window's thread is busy, so nobody has served the send yet.
    EXPECT_FALSE(sent.load());
    dialoghost::ControlState status;
    // Reading the control works while the window's thread is held, and shows that the send has
    // changed nothing yet.
    ASSERT_TRUE(dialoghost::ReadControl(window, 1001, status));
    EXPECT_EQ(status.text, u"before");

    gate.release = true;
    kovtest::MustHappen("the send's return", [&] { return sent.load(); });
    // The sender stores the result before it sets sent, so this is the final value.
    EXPECT_EQ(sendResult.load(), TRUE);
    ASSERT_TRUE(dialoghost::ReadControl(window, 1001, status));
    EXPECT_EQ(status.text, u"from another thread");
    sender.Join();

    // What the controls answer, asked from this thread.
    struct Case {
        const char* what;
        int item;
        UINT message;
        WPARAM wParam;
        LRESULT expected;
    } cases[] = {
        {"first position", 1002, PBM_SETPOS, 40, 0},
        {"reads it back", 1002, PBM_GETPOS, 0, 40},
        {"above the range: the previous one back", 1002, PBM_SETPOS, 150, 40},
        {"clamped to 100", 1002, PBM_GETPOS, 0, 100},
        {"below the range", 1002, PBM_SETPOS, static_cast<WPARAM>(-5), 100},
        {"clamped to 0", 1002, PBM_GETPOS, 0, 0},
        {"a static has no position", 1001, PBM_SETPOS, 30, 0},
        {"text length", 1001, WM_GETTEXTLENGTH, 0, 19},
        {"no such control", 4242, WM_GETTEXTLENGTH, 0, 0},
    };
    // The rows depend on their order, as each sees the position the one before left: 40 is set and
    // read, 150 gives back 40 and is kept as 100, -5 gives back 100 and is kept as 0. The text
    // length, 19, is that of the text the other thread sent.
    for (const Case& c : cases) {
        EXPECT_EQ(Host().SendDlgItemMessageW(window, c.item, c.message, c.wParam, 0), c.expected) << c.what;
    }
    char16_t buffer[64];
    // The size includes the terminating zero, while the returned count doesn't.
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 1001, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer)), 19);
    EXPECT_EQ(std::u16string(buffer), u"from another thread");
    // Room for five units takes four letters and the zero.
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 1001, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(buffer)), 4);
    EXPECT_EQ(std::u16string(buffer), u"from") << "cut to the buffer, with its zero";
    // With no room at all, not even the zero fits, and the answer is 0.
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 1001, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 1001, WM_SETTEXT, 0, 0), TRUE);
    EXPECT_EQ(Host().SendDlgItemMessageW(window, 1001, WM_GETTEXTLENGTH, 0, 0), 0) << "null text empties it";

    dialoghost::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Finished());
}

TEST_F(HostTest, ManySendersAtOnceAreEachServed) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Many senders", u"", u""), 0);
    probe.onMessage = [](HWND window, UINT message, WPARAM, LPARAM) {
        if (message == WM_CLOSE) Host().EndDialog(window, 1);
    };
    ModalRun run(dialog.block(), probe);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    constexpr int kSenders = 4, kSends = 200;
    std::atomic<int> wrong{0};
    kovtest::RunOnThreads(kSenders, [&](int i) {
        // Each sender has its own letter, in a local array that lives until the send returns. That
        // works because the send waits to be served.
        const char16_t text[] = {static_cast<char16_t>(u'a' + i), 0};
        for (int n = 0; n < kSends; ++n) {
            if (Host().SendDlgItemMessageW(window, 1001, WM_SETTEXT, 0, Text(text)) != TRUE) ++wrong;
            // The answer is the position before this call: 0 for the very first, and afterwards a
            // value some sender has set, from 10 to 13. Anything else means that calls or their
            // answers got mixed up.
            const LRESULT previous = Host().SendDlgItemMessageW(window, 1002, PBM_SETPOS, 10 + i, 0);
            if (previous != 0 && (previous < 10 || previous >= 10 + kSenders)) ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    dialoghost::ControlState status;
    ASSERT_TRUE(dialoghost::ReadControl(window, 1001, status));
    // Which sender came last is open, but the text must be exactly one sender's letter and not a
    // mixture.
    ASSERT_EQ(status.text.size(), 1u);
    EXPECT_TRUE(status.text[0] >= u'a' && status.text[0] < u'a' + kSenders);
    dialoghost::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Finished());
}

TEST_F(HostTest, ASenderWaitingWhenTheWindowGoesGetsZero) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Going", u"", u""), 0);
    Gate gate;
    probe.onInit = [](HWND window) { Host().SetTimer(window, 1, 10, nullptr); };
    probe.onMessage = [&](HWND window, UINT message, WPARAM, LPARAM) {
        if (message != WM_TIMER) return;
        gate.HoldOnce();
        // Ends the dialog in the same message that held the thread, so a send queued in the
        // meantime finds no turn of the loop to be served in.
        Host().EndDialog(window, 3);
    };
    ModalRun run(dialog.block(), probe);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Eventually([&] { return gate.holding.load(); }));
    std::atomic<bool> sent{false};
    std::atomic<LRESULT> sendResult{-1};
    TestThread sender([&] {
        sendResult = Host().SendDlgItemMessageW(window, 1001, WM_SETTEXT, 0, Text(u"too late"));
        sent = true;
    });
    SleepMs(30);  // the send is most likely queued by now; either way it must get 0
    gate.release = true;
    kovtest::MustHappen("the send's return", [&] { return sent.load(); });
    // A served WM_SETTEXT gives TRUE and the variable starts at -1, so 0 shows that the call
    // returned unserved.
    EXPECT_EQ(sendResult.load(), 0);
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Result(), 3);
}

TEST_F(HostTest, EveryCallOnAWindowThatIsGoneFails) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Gone", u"", u""), 0);
    // Ends the dialog from inside its first message, before the loop has taken anything from the
    // queue.
    probe.onInit = [](HWND window) { Host().EndDialog(window, 9); };
    ModalRun run(dialog.block(), probe);
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Result(), 9) << "EndDialog in WM_INITDIALOG ends the loop before it starts";
    EXPECT_EQ(probe.Messages(), (std::vector<UINT>{WM_INITDIALOG, WM_DESTROY}));

    // A made-up value, never handed out as a window in this test.
    const HWND never = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4));
    // A window that has closed, no window, and a handle that never was one must all be answered
    // alike.
    for (HWND window : {probe.window.load(), static_cast<HWND>(nullptr), never}) {
        // The x is a marker: a refused WM_GETTEXT has to leave the buffer as it was, without even
        // a terminating zero.
        char16_t buffer[8] = {u'x', 0};
        EXPECT_EQ(Host().SendDlgItemMessageW(window, 1001, WM_SETTEXT, 0, Text(u"late")), 0);
        EXPECT_EQ(Host().SendDlgItemMessageW(window, 1001, WM_GETTEXT, 8, reinterpret_cast<LPARAM>(buffer)), 0);
        EXPECT_EQ(buffer[0], u'x') << "nothing written";
        EXPECT_EQ(Host().SendDlgItemMessageW(window, 1002, PBM_GETPOS, 0, 0), 0);
        EXPECT_FALSE(dialoghost::PostMessageW(window, WM_CLOSE, 0, 0));
        EXPECT_FALSE(Host().EndDialog(window, 1));
        EXPECT_EQ(Host().SetTimer(window, 1, 100, nullptr), 0u);
        EXPECT_FALSE(Host().KillTimer(window, 1));
        EXPECT_FALSE(Host().SetForegroundWindow(window));
        EXPECT_FALSE(dialoghost::IsWindow(window));
        dialoghost::WindowState state;
        EXPECT_FALSE(dialoghost::ReadWindow(window, state));
    }
}

// Each case breaks a template in one place, and the modal call must return -1 before a window is
// made or the procedure runs.
TEST_F(HostTest, MalformedTemplatesGiveMinusOneWithoutAWindow) {
    struct Case {
        const char* what;
        std::function<void(TemplateBlock&)> build;
    } cases[] = {
        {"caption without its zero", [](TemplateBlock& t) { t.Header(kPlainPopup, 0).U(0).U(0).FillWith(u'A'); }},
        {"typeface without its zero",
         [](TemplateBlock& t) { t.Header(kPlainPopup | DS_SETFONT, 0).U(0).U(0).S(u"c").U(8).FillWith(u'B'); }},
        {"menu name without its zero", [](TemplateBlock& t) { t.Header(kPlainPopup, 0).FillWith(u'M'); }},
        {"more items than the block holds",
         [](TemplateBlock& t) {
             // An item here takes 13 units and one of alignment, so after the 14 units of the
             // padded header about 145 fit into 2048, far fewer than the 1000 announced.
             t.Plain(1000);
             while (t.size() < TemplateBlock::kUnits) t.Item(WS_CHILD, 0, 1).U(0xFFFF).U(0x0082).U(0).U(0);
         }},
        {"creation data past the block",
         [](TemplateBlock& t) { t.Plain(1).Item(WS_CHILD, 0, 1).S(u"Static").S(u"").U(0xFFFE); }},
        {"item text without its zero",
         [](TemplateBlock& t) { t.Plain(1).Item(WS_CHILD, 0, 1).S(u"Static").FillWith(u'T'); }},
        {"the extended form",
         [](TemplateBlock& t) {
             // version 1 and the signature, help id, extended style, style, count, position, menu, class
             t.U(1).U(0xFFFF).D(0).D(0).D(kPlainPopup).U(0).U(0).U(0).U(100).U(50).U(0).U(0).S(u"c");
         }},
        {"an item without a class",
         [](TemplateBlock& t) { t.Plain(1).Item(WS_CHILD, 0, 1).U(0).S(u"x").U(0); }},
        {"an unknown class ordinal",
         [](TemplateBlock& t) {
             t.Plain(1).Item(WS_CHILD, 0, 1).U(0xFFFF).U(0x0099).S(u"x").U(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemplateBlock t;
        c.build(t);
        // The probe is shared by all the cases, so its count starts over for each.
        probe.count = 0;
        // Lives for one round of the loop, so its thread is joined before the next case touches
        // the probe.
        ModalRun run(t.data(), probe);
        ASSERT_TRUE(run.Finished());
        EXPECT_EQ(run.Result(), -1);
        EXPECT_EQ(probe.count.load(), 0) << "the procedure never ran";
        EXPECT_TRUE(dialoghost::LiveWindows().empty());
    }

    // The same header, well formed, does open: the cases above fail for their fault alone.
    TemplateBlock good;
    good.Plain(1).Item(WS_CHILD, 0, 1).S(u"Static").S(u"").U(0);
    // The hook stays for the direct calls below. Should one of them open a window after all, it
    // closes at once with 4 instead of holding the test's thread in a modal loop.
    probe.onInit = [](HWND window) { Host().EndDialog(window, 4); };
    {
        ModalRun run(good.data(), probe);
        ASSERT_TRUE(run.Finished());
        EXPECT_EQ(run.Result(), 4);
    }

    EXPECT_EQ(Host().DialogBoxIndirectParamW(nullptr, nullptr, nullptr, &RecordingProc, 0), -1);
    // The template is the good one, so the missing procedure is the reason for the refusal.
    EXPECT_EQ(Host().DialogBoxIndirectParamW(nullptr, static_cast<LPCDLGTEMPLATEW>(good.data()), nullptr, nullptr, 0),
              -1);
    // Two bytes in, the address is off the four-byte boundary a template has to start on.
    const auto* misaligned = static_cast<const unsigned char*>(good.data()) + 2;
    EXPECT_EQ(Host().DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(misaligned), nullptr,
                                             &RecordingProc, 0),
              -1);
}

// ---- threads --------------------------------------------------------------------

struct ThreadGate {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // A plain pointer: the thread writes it before it sets started, and the test reads it after
    // the thread has ended.
    LPVOID seen = nullptr;
};

DWORD WINAPI GatedRoutine(LPVOID argument) {
    auto* gate = static_cast<ThreadGate*>(argument);
    gate->seen = argument;
    gate->started = true;
    // Limited for the same reason as the window's gate: a failed test must not leave the thread
    // waiting for ever.
    Eventually([gate] { return gate->release.load(); }, 2 * kovtest::kPatienceMs);
    // The last use of the gate, so once a test sees this flag its local gate may go out of scope.
    gate->finished = true;
    return 0;
}

TEST(HostThreads, AThreadRunsAtOnceAndItsHandleIsSignalledWhenItEnds) {
    ThreadGate gate;
    HANDLE thread = Host().CreateThread(&GatedRoutine, &gate);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(Eventually([&] { return gate.started.load(); })) << "runs without being waited for";
    // The thread is held at the gate, so neither a look at the handle nor a short wait may report
    // its end.
    EXPECT_EQ(Host().WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(Host().WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

    std::atomic<DWORD> waited{WAIT_FAILED};
    // Whether this wait begins before or after the release below, it must end with the thread
    // signalled.
    TestThread waiter([&] { waited = Host().WaitForSingleObject(thread, INFINITE); });
    gate.release = true;
    waiter.Join();
    EXPECT_EQ(waited.load(), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.finished.load()) << "signalled only once the routine has returned";
    EXPECT_EQ(gate.seen, &gate);
    // The handle stays signalled: a wait that succeeded doesn't use the signal up, so later waits
    // return at once, even without a limit.
    EXPECT_EQ(Host().WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Host().WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);

    EXPECT_TRUE(Host().CloseHandle(thread));
    EXPECT_FALSE(Host().CloseHandle(thread)) << "closed once";
    EXPECT_EQ(Host().WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(HostThreads, ClosingTheHandleOfARunningThreadLetsItFinish) {
    ThreadGate gate;
    HANDLE thread = Host().CreateThread(&GatedRoutine, &gate);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(Eventually([&] { return gate.started.load(); }));
    // Closing gives up the handle and not the thread, which is still at the gate and must go on to
    // its end.
    EXPECT_TRUE(Host().CloseHandle(thread));
    EXPECT_EQ(Host().WaitForSingleObject(thread, 0), WAIT_FAILED);
    gate.release = true;
    // Also keeps the gate, a local here, alive until the thread is done with it.
    EXPECT_TRUE(Eventually([&] { return gate.finished.load(); }));
}

TEST(HostThreads, RefusesWhatIsNotAThread) {
    EXPECT_EQ(Host().CreateThread(nullptr, nullptr), nullptr);
    const HANDLE never = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x4));
    for (HANDLE handle : {static_cast<HANDLE>(nullptr), never}) {
        EXPECT_EQ(Host().WaitForSingleObject(handle, 0), WAIT_FAILED);
        // An endless wait on something that isn't a thread has to fail at once instead of
        // blocking.
        EXPECT_EQ(Host().WaitForSingleObject(handle, INFINITE), WAIT_FAILED);
        EXPECT_FALSE(Host().CloseHandle(handle));
    }
}

TEST_F(HostTest, AWindowHandleIsNotAThreadHandle) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(u"Not a thread", u"", u""), 0);
    probe.onMessage = [](HWND window, UINT message, WPARAM, LPARAM) {
        if (message == WM_CLOSE) Host().EndDialog(window, 1);
    };
    ModalRun run(dialog.block(), probe);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    // A live window's handle is a real one of another kind, which the thread calls must tell from
    // their own.
    EXPECT_EQ(Host().WaitForSingleObject(window, 0), WAIT_FAILED);
    EXPECT_FALSE(Host().CloseHandle(window));
    // The refused close must have left the window as it was.
    EXPECT_TRUE(dialoghost::IsWindow(window));
    dialoghost::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Finished());
}

}  // namespace
