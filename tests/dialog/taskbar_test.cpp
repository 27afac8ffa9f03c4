// SPDX-License-Identifier: MIT
// The progress window's taskbar button, through the service seam: what the
// window's thread asks of the shell's list, and when.
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"
#include "platform/TaskbarButton.h"
#include "platform/TaskbarList.h"

#include "support/Eventually.h"
#include "support/SeamParts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kovtest::ThisThread;

// The log is written from whatever thread calls; the test reads it too.
class Log {
public:
    // The closing semicolon marks where an entry ends, which Has relies on. The caller's thread is
    // stored under the same lock, so each entry has its thread at the same position.
    void Add(const std::string& entry) {
        Lock();
        entries_ += entry + ";";
        threads_.push_back(ThisThread());
        Unlock();
    }
    // Returns a copy made under the lock, so a test can search or compare it while the window's
    // thread goes on adding entries.
    std::string entries() {
        Lock();
        std::string copy = entries_;
        Unlock();
        return copy;
    }
    std::vector<std::uintptr_t> threads() {
        Lock();
        std::vector<std::uintptr_t> copy = threads_;
        Unlock();
        return copy;
    }
    // Matches up to the semicolon, so "state 0" is not found in "state 0 refused;". The start is
    // not anchored: "list" would also be found in "no list;". Takes no lock itself, because
    // entries() does and the lock can't be taken twice by one thread.
    bool Has(const std::string& entry) { return entries().find(entry + ";") != std::string::npos; }

private:
    // A spin lock, held just for a string or vector operation. Acquire here pairs with the release
    // in Unlock, so the next holder sees the previous one's writes.
    void Lock() {
        while (busy_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void Unlock() { busy_.clear(std::memory_order_release); }

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::string entries_;
    std::vector<std::uintptr_t> threads_;
};

// A list that records its calls; `inner`, when there is one, is the
// system's, whose answers it passes on.
class RecordingList final : public kov::TaskbarList {
public:
    // Takes ownership of inner, which may be null. The log, window and counter are held by
    // reference, so the services that own them must outlive this list.
    RecordingList(Log& log, kov::TaskbarList* inner, const std::atomic<HWND>& window, std::atomic<int>& foreign)
        : log_(log), inner_(inner), window_(window), foreign_(foreign) {}
    ~RecordingList() override {
        // The inner list goes first, so "release" in the log means that the wrapped list is
        // already gone.
        delete inner_;
        log_.Add("release");
    }
    bool SetProgressState(HWND window, kov::TaskbarState state) noexcept override {
        // Without an inner list each call counts as accepted. A refusal by the inner one turns
        // "state 2" into "state 2 refused", which breaks the exact log comparisons in the tests.
        const bool ok = inner_ == nullptr || inner_->SetProgressState(window, state);
        log_.Add("state " + std::to_string(static_cast<int>(state)) + (ok ? "" : " refused"));
        // Only counted here; ExpectAllOnTheWindowsThread checks the total once the test is done.
        if (window != window_.load()) ++foreign_;
        return ok;
    }
    bool SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) noexcept override {
        const bool ok = inner_ == nullptr || inner_->SetProgressValue(window, completed, total);
        log_.Add("value " + std::to_string(completed) + "/" + std::to_string(total) + (ok ? "" : " refused"));
        if (window != window_.load()) ++foreign_;
        return ok;
    }
private:
    Log& log_;
    kov::TaskbarList* inner_;
    const std::atomic<HWND>& window_;
    std::atomic<int>& foreign_;
};

class ButtonServices final : public kov::ShellCalls, public kov::WindowCalls {
public:
    // Recorded gives a recording list with nothing behind it, Missing gives none at all, and
    // System wraps the real one.
    enum class List { Recorded, Missing, System };
    // This and the list choice are plain fields read when the button is set up, so a test sets
    // them before it makes its Window.
    bool comFails = false;
    List list = List::Recorded;

    Log log;
    std::atomic<HWND> window{nullptr};
    std::atomic<std::uintptr_t> windowThread{0};
    std::atomic<std::uint32_t> bar{0};
    std::atomic<int> percentPosts{0};
    std::atomic<int> foreignWindows{0};  // list calls for another window than ours

    bool InitializeCom() noexcept override {
        if (comFails) {
            log.Add("com refused");
            return false;
        }
        log.Add("com");
        return true;
    }
    void UninitializeCom() noexcept override { log.Add("uncom"); }
    // The caller owns the result, and its deletion logs "release". "list" is logged only once
    // there is a list to return, so a failed attempt reads "no list" or "no system list" instead.
    kov::TaskbarList* CreateTaskbarList() noexcept override {
        kov::TaskbarList* inner = nullptr;
        if (list == List::System) {
            inner = ShellCalls::CreateTaskbarList();
            if (inner == nullptr) {
                log.Add("no system list");
                return nullptr;
            }
        } else if (list == List::Missing) {
            log.Add("no list");
            return nullptr;
        }
        log.Add("list");
        return new RecordingList(log, inner, window, foreignWindows);
    }
    BOOL SetForegroundWindow(HWND shown) noexcept override {
        // Stored before the window handle: whoever sees a handle that isn't null can rely on the
        // thread's id being there too.
        windowThread = ThisThread();
        window = shown;
        return WindowCalls::SetForegroundWindow(shown);
    }
    LRESULT SendDlgItemMessageW(HWND to, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        // For PBM_SETPOS wParam is the new position, so this holds what the bar was last told to
        // show.
        if (item == kov::ID_PROGRESS_BAR && message == PBM_SETPOS) bar = static_cast<std::uint32_t>(wParam);
        return WindowCalls::SendDlgItemMessageW(to, item, message, wParam, lParam);
    }
    BOOL PostMessageW(HWND to, UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        if (message == kov::WM_BAR_PERCENT) ++percentPosts;
        return WindowCalls::PostMessageW(to, message, wParam, lParam);
    }

    // As the shell does once the window's button exists.
    void ButtonCreated() {
        // Registering the same string gives the same message number throughout the session, so the
        // window can't tell this post from the shell's own.
        const UINT message = ShellCalls::RegisterWindowMessageW(kov::kTaskbarButtonCreated);
        ASSERT_NE(message, 0u);
        ASSERT_TRUE(WindowCalls::PostMessageW(window.load(), message, 0, 0));
    }
    // Posted rather than sent, so the window's own thread handles it from its message loop and the
    // test doesn't wait for the outcome.
    void Close() { ASSERT_TRUE(WindowCalls::PostMessageW(window.load(), WM_CLOSE, 0, 0)); }
};

class Window {
public:
    // Returns once SetForegroundWindow has recorded the handle, so ButtonCreated and Close have a
    // window to post to. The total of 100 is the one seen after the slash in the logged values.
    explicit Window(ButtonServices& services) : services_(services) {
        EXPECT_EQ(kovtest::CreateWithRenderer(&handle_, kovtest::W(u"Copy").c_str(), 100, &kov::DialogRenderer, services),
                  0);
        kovtest::MustHappen("the window", [&] { return services.window.load() != nullptr; });
    }
    // Ends the handler even when a test returns early on a failed assertion. The services must be
    // declared before the Window, so that they are still there while it shuts down.
    ~Window() { Delete(); }
    // Waits until the bar has been sent the given position, which in these tests is one more than
    // the count: 10 shows as 11.
    void Update(std::int32_t current, std::uint32_t bar) {
        KOVSysProgressHandlerUpdate(handle_, current);
        kovtest::MustHappen("the bar", [&] { return services_.bar.load() == bar; });
    }
    void Delete() {
        // Delete clears the handle, so the destructor does nothing after an explicit call.
        if (handle_ == nullptr) return;
        kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle_), 0); });
    }

private:
    ButtonServices& services_;
    KOVSysProgressHandle handle_ = nullptr;
};

// Meant for after Delete, when the log is complete: "release" and "uncom" must come from the
// window's thread as well.
void ExpectAllOnTheWindowsThread(ButtonServices& services) {
    for (std::uintptr_t thread : services.log.threads()) EXPECT_EQ(thread, services.windowThread.load());
    EXPECT_EQ(services.foreignWindows.load(), 0);
}

TEST(TaskbarButton, FollowsTheBarOnceTheButtonExistsAndIsClearedBeforeTheWindowGoes) {
    ButtonServices services;
    {
        Window window(services);
        window.Update(10, 11);
        kovtest::SleepMs(100);  // passes of the updater and the timer
        EXPECT_EQ(services.log.entries(), "") << "nothing before the shell's word";
        EXPECT_EQ(services.percentPosts.load(), 0);

        services.ButtonCreated();
        // The count hasn't changed since the button appeared, so this value shows that the button
        // catches up with the bar's present position, 11.
        kovtest::MustHappen("the first value", [&] { return services.log.Has("value 11/100"); });
        window.Update(50, 51);
        kovtest::MustHappen("the next value", [&] { return services.log.Has("value 51/100"); });
        const std::string still = services.log.entries();
        kovtest::SleepMs(200);  // a still count
        EXPECT_EQ(services.log.entries(), still);
        window.Delete();
    }
    // The exact order matters: COM before the list, the state once before the first value, the
    // clear before the release, and COM given up last.
    EXPECT_EQ(services.log.entries(), "com;list;state 2;value 11/100;value 51/100;state 0;release;uncom;");
    ExpectAllOnTheWindowsThread(services);
}

TEST(TaskbarButton, AWindowClosedEarlyClearsItsButtonToo) {
    ButtonServices services;
    Window window(services);
    window.Update(30, 31);
    services.ButtonCreated();
    kovtest::MustHappen("the value", [&] { return services.log.Has("value 31/100"); });
    services.Close();  // the updater still runs, until Delete
    kovtest::MustHappen("the clear", [&] { return services.log.Has("state 0"); });
    // The clear comes with the closing, but the list and COM are kept until Delete ends the
    // updater, so "release" and "uncom" are still absent.
    EXPECT_EQ(services.log.entries(), "com;list;state 2;value 31/100;state 0;");
    window.Delete();
    EXPECT_EQ(services.log.entries(), "com;list;state 2;value 31/100;state 0;release;uncom;");
    ExpectAllOnTheWindowsThread(services);
}

// Without COM or the list, the window works as it always has: its bar
// follows the count, nothing is posted for the button, and Delete closes it.
TEST(TaskbarButton, WithoutComOrTheListTheWindowIsAsBefore) {
    struct Case {
        const char* what;
        bool comFails;
        ButtonServices::List list;
        const char* log;
    };
    // COM that started is given up even when no list came of it, hence "uncom" in the first case;
    // COM that was refused has nothing to undo.
    const Case cases[] = {
        {"no list", false, ButtonServices::List::Missing, "com;no list;uncom;"},
        {"no COM", true, ButtonServices::List::Recorded, "com refused;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonServices services;
        services.comFails = c.comFails;
        services.list = c.list;
        {
            Window window(services);
            window.Update(20, 21);
            services.ButtonCreated();
            // Waits for the first log entry only, so the next update runs after the attempt has
            // begun. The whole log is compared after Delete, when nothing more can be added.
            kovtest::MustHappen("the attempt", [&] { return !services.log.entries().empty(); });
            window.Update(60, 61);
            window.Delete();
        }
        EXPECT_EQ(services.log.entries(), c.log);
        EXPECT_EQ(services.percentPosts.load(), 0);
        ExpectAllOnTheWindowsThread(services);
    }
}

#if defined(_WIN32)
// The system's own list (Wine's takes the calls and shows nothing): made on
// the window's thread, every call accepted, released with the window.
TEST(TaskbarButton, TheSystemsListTakesTheCalls) {
    ButtonServices services;
    services.list = ButtonServices::List::System;
    {
        Window window(services);
        window.Update(40, 41);
        services.ButtonCreated();
        kovtest::MustHappen("the value", [&] { return services.log.Has("value 41/100"); });
        window.Update(70, 71);
        kovtest::MustHappen("the next value", [&] { return services.log.Has("value 71/100"); });
        window.Delete();
    }
    // An exact match also shows that the system's list accepted each call, since a refused one
    // would carry " refused".
    EXPECT_EQ(services.log.entries(), "com;list;state 2;value 41/100;value 71/100;state 0;release;uncom;");
    ExpectAllOnTheWindowsThread(services);
}
#endif

}  // namespace
