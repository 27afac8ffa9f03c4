// SPDX-License-Identifier: MIT
// The progress window as the window system shows it: the real dialog of the
// built library, found by its caption and read back from another thread.
// Windows only; here it runs under Wine on a virtual display.
#include "KOVSysProgressHandler.h"

#include "support/TestSupport.h"
#include "support/WindowScenarios.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kStatus = 1001;
constexpr int kBar = 1002;
constexpr int kMessage = 1003;
constexpr int kDone = 1000;

// The machine is shared and slow at times: waits are long, and only ever
// bound a wait for something that must happen.
constexpr unsigned kDeadlineMs = 10000;
// Long enough for several worker passes and timer ticks, when checking that
// something does not happen.
constexpr unsigned kQuietMs = 400;

bool WaitUntil(const std::function<bool()>& done, unsigned ms = kDeadlineMs) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!done()) {
        if (::GetTickCount64() >= end) return done();
        kovtest::SleepMs(2);
    }
    return true;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256];
    const int n = ::GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring CaptionOf(HWND window) {
    std::vector<wchar_t> text(2048);
    const int n = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return std::wstring(text.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[1024];
    const UINT n = ::GetDlgItemTextW(dialog, id, text, 1024);
    return std::wstring(text, n);
}

LRESULT BarPosition(HWND dialog) { return ::SendDlgItemMessageW(dialog, kBar, PBM_GETPOS, 0, 0); }

// Top-level dialogs of this process, whatever their caption.
std::vector<HWND> OurDialogs() {
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId() && ClassOf(window) == L"#32770") {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool HasControls(HWND dialog) {
    return ::GetDlgItem(dialog, kStatus) != nullptr && ::GetDlgItem(dialog, kBar) != nullptr &&
           ::GetDlgItem(dialog, kMessage) != nullptr;
}

// The window exists before its controls do.
HWND WaitForDialog(const wchar_t* caption) {
    HWND found = nullptr;
    WaitUntil([&] {
        const HWND window = ::FindWindowW(L"#32770", caption);
        if (window != nullptr && HasControls(window)) found = window;
        return found != nullptr;
    });
    return found;
}

// Posted messages to one thread are served in order: once the message box
// shows this selection, everything posted before it has been handled, and
// the modal loop was still running afterwards.
bool DrainPosted(HWND dialog, WORD from, WORD to) {
    const HWND box = ::GetDlgItem(dialog, kMessage);
    if (box == nullptr || !::PostMessageW(box, EM_SETSEL, from, to)) return false;
    return WaitUntil([&] {
        return static_cast<DWORD>(::SendMessageW(box, EM_GETSEL, 0, 0)) == static_cast<DWORD>(MAKELONG(from, to));
    });
}

// Runs Delete on a helper thread. A Delete that never returns would stall
// the whole run, so after the deadline the test fails and the process ends.
std::int32_t DeleteWithin(KOVSysProgressHandle& handle, unsigned ms = kDeadlineMs) {
    std::atomic<bool> done{false};
    std::int32_t result = -2;
    auto* helper = new kovtest::TestThread([&] {
        result = KOVSysProgressHandlerDelete(&handle);
        done.store(true);
    });
    if (!WaitUntil([&] { return done.load(); }, ms)) {
        ADD_FAILURE() << "Delete has not returned; ending the test process";
        std::fflush(stdout);
        ::TerminateProcess(::GetCurrentProcess(), 3);
    }
    delete helper;
    return result;
}

// One handler with the dialog display, deleted at the end in any case.
class DialogHandler {
public:
    DialogHandler(const wchar_t* title, std::int32_t total)
        : created_(KOVSysProgressHandlerCreateUIW(&handle_, title, total)) {}
    ~DialogHandler() {
        if (handle_ != nullptr) DeleteWithin(handle_);
    }
    DialogHandler(const DialogHandler&) = delete;
    DialogHandler& operator=(const DialogHandler&) = delete;

    std::int32_t created() const { return created_; }
    std::int32_t Update(std::int32_t value) { return KOVSysProgressHandlerUpdate(handle_, value); }
    std::int32_t Delete() { return DeleteWithin(handle_); }
    KOVSysProgressHandle handle() const { return handle_; }

private:
    KOVSysProgressHandle handle_ = nullptr;
    std::int32_t created_;
};

// Waits until the status line and the bar show these; says what they showed
// instead when they never do.
::testing::AssertionResult Shows(HWND dialog, const std::wstring& status, LRESULT bar) {
    std::wstring seenStatus;
    LRESULT seenBar = -1;
    const bool shown = WaitUntil([&] {
        seenStatus = ItemText(dialog, kStatus);
        seenBar = BarPosition(dialog);
        return seenStatus == status && seenBar == bar;
    });
    if (shown) return ::testing::AssertionSuccess();
    std::string narrow(seenStatus.begin(), seenStatus.end());
    return ::testing::AssertionFailure() << "status \"" << narrow << "\", bar " << seenBar;
}

// The window scenarios on Windows: the keys go to the control with the
// focus, where the dialog manager turns them into commands.
class Win32Probe : public kovtest::WindowReader {
public:
    Id Find(const std::u16string& caption) override {
        return reinterpret_cast<Id>(WaitForDialog(std::wstring(caption.begin(), caption.end()).c_str()));
    }
    bool Exists(Id window) override { return ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE; }
    void PressEnterAndEscape(Id window) override {
        const HWND dialog = reinterpret_cast<HWND>(window);
        GUITHREADINFO thread{};
        thread.cbSize = sizeof thread;
        ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &thread));
        const HWND focus = thread.hwndFocus != nullptr ? thread.hwndFocus : dialog;
        for (const WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
            ASSERT_TRUE(::PostMessageW(focus, WM_KEYDOWN, key, 0x00000001));
            ASSERT_TRUE(::PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u)));
        }
        ASSERT_TRUE(DrainPosted(dialog, 2, 6));
    }
    int Count() override { return static_cast<int>(OurDialogs().size()); }

    // The dialog exists before its controls do.
    std::vector<Id> Windows() override {
        std::vector<Id> ids;
        for (HWND dialog : OurDialogs()) {
            if (HasControls(dialog)) ids.push_back(reinterpret_cast<Id>(dialog));
        }
        return ids;
    }
    std::u16string Caption(Id window) override { return Wide16(CaptionOf(reinterpret_cast<HWND>(window))); }
    std::u16string Status(Id window) override { return Wide16(ItemText(reinterpret_cast<HWND>(window), kStatus)); }
    int Bar(Id window) override {
        const HWND dialog = reinterpret_cast<HWND>(window);
        return ::IsWindow(dialog) ? static_cast<int>(BarPosition(dialog)) : -1;
    }
    std::u16string Message(Id window) override { return Wide16(ItemText(reinterpret_cast<HWND>(window), kMessage)); }

private:
    static std::u16string Wide16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
};

std::unique_ptr<kovtest::WindowProbe> MakeWin32Probe() { return std::make_unique<Win32Probe>(); }
std::unique_ptr<kovtest::WindowReader> MakeWin32Reader() { return std::make_unique<Win32Probe>(); }

TEST(DialogWindow, CaptionIsTheTitle) {
    const std::wstring longest(511, L'K');
    const std::wstring titles[] = {
        L"Copying files",
        L"\u00DCbertrage Dateien \u2014 \u65E5\u672C \U0001F4C1",  // outside Latin-1, and a surrogate pair
        longest,                                                  // the longest title accepted
    };
    for (const std::wstring& title : titles) {
        SCOPED_TRACE(title.size());
        DialogHandler handler(title.c_str(), 100);
        ASSERT_EQ(handler.created(), 0);
        std::vector<HWND> dialogs;
        ASSERT_TRUE(WaitUntil([&] {
            dialogs = OurDialogs();
            return !dialogs.empty();
        }));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(CaptionOf(dialogs[0]), title);
        EXPECT_EQ(::FindWindowW(L"#32770", title.c_str()), dialogs[0]);
        ASSERT_EQ(handler.Delete(), 0);
        EXPECT_FALSE(::IsWindow(dialogs[0]));
    }
}

TEST(DialogWindow, FrameAndControlsAsLaidOut) {
    DialogHandler handler(L"Layout check", 100);
    ASSERT_EQ(handler.created(), 0);
    const HWND dialog = WaitForDialog(L"Layout check");
    ASSERT_NE(dialog, nullptr);

    // The system adds WS_VISIBLE and DS_3DLOOK; what the template asks for
    // must all be there, and no system menu, so no close box.
    const auto style = static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE));
    EXPECT_EQ(style & 0x80C008C0u, 0x80C008C0u) << std::hex << style;
    EXPECT_EQ(style & WS_SYSMENU, 0u);
    EXPECT_EQ(::GetWindow(dialog, GW_OWNER), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == dialog; }));

    // Centred in the work area.
    RECT frame{}, work{};
    ASSERT_TRUE(::GetWindowRect(dialog, &frame));
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);

    struct Expected {
        int id;
        const wchar_t* className;
        DWORD style;
        DWORD exStyle;
        RECT units;  // x, y, cx, cy in dialog units
    };
    const Expected expected[] = {
        {kStatus, L"Static", 0x50000000, 0, {7, 5, 234, 13}},
        {kBar, L"msctls_progress32", 0x50000001, 0, {7, 19, 234, 9}},
        {kMessage, L"Edit", 0x50000804, 0x200, {7, 35, 234, 37}},
    };
    std::vector<HWND> children;
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
        children.push_back(c);
    }
    ASSERT_EQ(children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Expected& want = expected[i];
        const HWND control = children[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(::GetDlgCtrlID(control), want.id);
        EXPECT_EQ(ClassOf(control), want.className);
        EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE)), want.style);
        // The dialog manager creates every control with WS_EX_NOPARENTNOTIFY.
        EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(control, GWL_EXSTYLE)) & ~DWORD{WS_EX_NOPARENTNOTIFY},
                  want.exStyle);
        // Position and size are converted one by one, so map them as such.
        RECT pixels = want.units;
        ASSERT_TRUE(::MapDialogRect(dialog, &pixels));
        RECT placed{};
        ASSERT_TRUE(::GetWindowRect(control, &placed));
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left, pixels.left);
        EXPECT_EQ(placed.top, pixels.top);
        EXPECT_EQ(placed.right - placed.left, pixels.right);
        EXPECT_EQ(placed.bottom - placed.top, pixels.bottom);
    }
    EXPECT_EQ(ItemText(dialog, kMessage), L"QUELBRAN TOSKAVIN");
    EXPECT_EQ(ItemText(dialog, kBar), L"");
}

TEST(DialogWindow, StatusLineAndBarFollowTheCount) {
    struct Step {
        std::int32_t value;
        const wchar_t* status;
        LRESULT bar;
    };
    struct Case {
        const wchar_t* title;
        std::int32_t total;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {L"Count to three", 3, {{0, L"     1 % (3/0)", 1}, {1, L"    34 % (3/1)", 34}}},
        {L"Count to two hundred",
         200,
         {{0, L"     1 % (200/0)", 1},
          {57, L"    29 % (200/57)", 29},
          {150, L"    76 % (200/150)", 76},
          {198, L"   100 % (200/198)", 100},
          {3, L"     2 % (200/3)", 2}}},  // counting back down is shown too
        // The total shows unsigned; the percent needs a 64-bit product.
        {L"Count to the end",
         -1,
         {{0, L"     1 % (4294967295/0)", 1},
          {12345, L"     1 % (4294967295/12345)", 1},
          {2147483647, L"    50 % (4294967295/2147483647)", 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        DialogHandler handler(c.title, c.total);
        ASSERT_EQ(handler.created(), 0);
        const HWND dialog = WaitForDialog(c.title);
        ASSERT_NE(dialog, nullptr);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.value);
            if (step.value != 0) {
                ASSERT_EQ(handler.Update(step.value), 0);
            }
            EXPECT_TRUE(Shows(dialog, step.status, step.bar));
        }
        EXPECT_EQ(ItemText(dialog, kMessage), L"QUELBRAN TOSKAVIN");
        EXPECT_TRUE(::IsWindow(dialog));
        ASSERT_EQ(handler.Delete(), 0);
        EXPECT_FALSE(::IsWindow(dialog));
    }
}

TEST(DialogWindow, OkAndCancelCommandsAreIgnoredCommandDoneCloses) {
    DialogHandler handler(L"Keys ignored", 100);
    ASSERT_EQ(handler.created(), 0);
    const HWND dialog = WaitForDialog(L"Keys ignored");
    ASSERT_NE(dialog, nullptr);

    // The commands Enter and Escape stand for; the keys themselves are in
    // the window scenarios.
    ASSERT_TRUE(::PostMessageW(dialog, WM_COMMAND, IDOK, 0));
    ASSERT_TRUE(::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0));
    ASSERT_TRUE(DrainPosted(dialog, 1, 4));
    EXPECT_TRUE(::IsWindow(dialog));

    kovtest::SleepMs(kQuietMs);
    EXPECT_TRUE(::IsWindow(dialog));
    EXPECT_TRUE(::IsWindowVisible(dialog));

    // Still working: the count is still shown.
    ASSERT_EQ(handler.Update(5), 0);
    EXPECT_TRUE(Shows(dialog, L"     6 % (100/5)", 6));

    ASSERT_TRUE(::PostMessageW(dialog, WM_COMMAND, kDone, 0));
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); })) << "command 1000 did not close it";
    EXPECT_EQ(handler.Delete(), 0);
    EXPECT_EQ(handler.handle(), nullptr);
}

// Closed by WM_CLOSE or command 1000 while the updater writes: the modal
// loop is over, and a send the updater queued just before must still be
// served while the window's thread waits for it, or Delete never returns.
TEST(DialogWindow, ClosedEarlyWhileTheUpdaterWritesEveryDeleteReturns) {
    constexpr int kRounds = 200;
    int closedEarly = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        DialogHandler handler(L"Closed early", 1000000);
        ASSERT_EQ(handler.created(), 0);
        // A moving count keeps the updater sending on every pass.
        std::atomic<bool> stop{false};
        kovtest::TestThread counter([&] {
            for (std::int32_t v = 1; !stop.load(); v = v % 999990 + 1) {
                handler.Update(v);
                kovtest::SleepMs(1);
            }
        });
        const HWND dialog = WaitForDialog(L"Closed early");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !ItemText(dialog, kStatus).empty(); }));
        // Vary where in the updater's pass the close lands.
        kovtest::SleepMs(static_cast<unsigned>(round % 7));
        if (round % 2 == 0) {
            ASSERT_TRUE(::PostMessageW(dialog, WM_CLOSE, 0, 0));
        } else {
            ASSERT_TRUE(::PostMessageW(dialog, WM_COMMAND, kDone, 0));
        }
        if (WaitUntil([&] { return !::IsWindow(dialog); })) ++closedEarly;
        stop.store(true);
        counter.Join();
        ASSERT_EQ(handler.Delete(), 0);
    }
    EXPECT_EQ(closedEarly, kRounds) << "every window closed before its Delete";
}

TEST(DialogWindow, TotalOfMinusOneStillEndsOnDelete) {
    DialogHandler handler(L"Endless total", -1);
    ASSERT_EQ(handler.created(), 0);
    const HWND dialog = WaitForDialog(L"Endless total");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Shows(dialog, L"     1 % (4294967295/0)", 1));
    EXPECT_EQ(handler.Delete(), 0);
    EXPECT_FALSE(::IsWindow(dialog));
}

}  // namespace

namespace kovtest {
INSTANTIATE_TEST_SUITE_P(Win32, WindowScenario, ::testing::Values(Host{"user32", &MakeWin32Probe}));
INSTANTIATE_TEST_SUITE_P(Win32, ManyWindowsScenario, ManyWindowsOn(&MakeWin32Reader));
}  // namespace kovtest
