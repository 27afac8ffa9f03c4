// SPDX-License-Identifier: MIT
#include "support/WindowScenarios.h"

#include "KOVSysProgressHandler.h"

#include "support/Eventually.h"
#include "support/ManyHandlers.h"
#include "support/TestSupport.h"

#include <vector>

namespace kovtest {

namespace {

// Long enough for several worker passes and timer ticks, when checking
// that something does not happen.
constexpr unsigned kQuietMs = 300;

// One handler with the dialog display; deleted at the end in any case, and
// a Delete that never returns ends the process rather than the run.
class Handler {
public:
    Handler(const WString& title, std::int32_t total) : Handler(title.c_str(), total) {}
    Handler(const KOVSysWideChar* title, std::int32_t total)
        : created_(KOVSysProgressHandlerCreateUIW(&handle_, title, total)) {}
    ~Handler() {
        if (handle_ != nullptr) Delete();
    }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    std::int32_t created() const { return created_; }
    std::int32_t Update(std::int32_t value) { return KOVSysProgressHandlerUpdate(handle_, value); }
    std::int32_t Delete() {
        std::int32_t result = -2;
        ReturnsWithin("Delete", [&] { result = KOVSysProgressHandlerDelete(&handle_); });
        EXPECT_EQ(handle_, nullptr);
        return result;
    }

private:
    KOVSysProgressHandle handle_ = nullptr;
    std::int32_t created_;
};

}  // namespace

TEST_P(WindowScenario, ClosesOnItsOwnOnceTheCountReachesTotalMinusOne) {
    struct Case {
        std::int32_t total;
        std::int32_t lastOpen;  // the window still runs at this count
        std::int32_t closing;
    };
    const Case cases[] = {
        {3, 1, 2},
        {10, 8, 9},
        {10, 8, 1000},         // past the end
        {-1, 2147483647, -2},  // 4294967294 of 4294967295
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closing);
        Handler handler(W(u"Closing by itself"), c.total);
        ASSERT_EQ(handler.created(), 0);
        const WindowProbe::Id window = probe->Find(u"Closing by itself");
        ASSERT_NE(window, 0u);
        ASSERT_EQ(handler.Update(c.lastOpen), 0);
        SleepMs(kQuietMs);
        EXPECT_TRUE(probe->Exists(window)) << "closed one count too early";

        ASSERT_EQ(handler.Update(c.closing), 0);
        EXPECT_TRUE(Eventually([&] { return !probe->Exists(window); })) << "still open before Delete";
        EXPECT_EQ(probe->Count(), 0);
        EXPECT_EQ(handler.Delete(), 0);
    }
}

TEST_P(WindowScenario, EnterAndEscapeLeaveItOpen) {
    Handler handler(W(u"Keys ignored"), 100);
    ASSERT_EQ(handler.created(), 0);
    const WindowProbe::Id window = probe->Find(u"Keys ignored");
    ASSERT_NE(window, 0u);
    probe->PressEnterAndEscape(window);
    SleepMs(kQuietMs);
    EXPECT_TRUE(probe->Exists(window));
    EXPECT_EQ(handler.Update(5), 0);
    EXPECT_EQ(handler.Delete(), 0);
    EXPECT_FALSE(probe->Exists(window));
}

TEST_P(WindowScenario, DeleteWhileOpenClosesItBeforeReturning) {
    Handler handler(W(u"Deleted while open"), 100);
    ASSERT_EQ(handler.created(), 0);
    const WindowProbe::Id window = probe->Find(u"Deleted while open");
    ASSERT_NE(window, 0u);
    ASSERT_EQ(handler.Update(40), 0);
    EXPECT_EQ(handler.Delete(), 0);
    // Delete waits for the worker, which owns the window: it is gone by now.
    EXPECT_FALSE(probe->Exists(window));
    EXPECT_EQ(probe->Count(), 0);
}

TEST_P(WindowScenario, NoTitleOpensNoWindowAndTheNextHandlerStillDoes) {
    const WString empty;
    for (const KOVSysWideChar* title : {static_cast<const KOVSysWideChar*>(nullptr), empty.c_str()}) {
        SCOPED_TRACE(title == nullptr ? "null" : "empty");
        {
            Handler handler(title, 5);
            ASSERT_EQ(handler.created(), 0);
            for (unsigned waited = 0; waited < kQuietMs; waited += 5) {
                ASSERT_EQ(probe->Count(), 0) << "a window opened";
                SleepMs(5);
            }
            EXPECT_EQ(handler.Update(3), 0);
            EXPECT_EQ(handler.Delete(), 0);
        }
        // The untitled handler has let go of the display.
        Handler next(W(u"After no title"), 5);
        ASSERT_EQ(next.created(), 0);
        const WindowProbe::Id window = probe->Find(u"After no title");
        EXPECT_NE(window, 0u);
        EXPECT_EQ(next.Delete(), 0);
        EXPECT_FALSE(probe->Exists(window));
    }
}

// Handlers made at once on many threads and deleted at once, with their
// window shown or not yet: one window at a time, and every Delete returns.
TEST_P(WindowScenario, ManyHandlersShowOneWindowAtATimeAndEveryDeleteReturns) {
    for (const int n : {2, 4, 8}) {
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (shown ? " handlers, window shown" : " handlers"));
            MostAtOnce windows([this] { return probe->Count(); });
            std::vector<KOVSysProgressHandle> handles(static_cast<std::size_t>(n), nullptr);
            RunAtOnce(n, [&](int i) {
                const WString title = W(u"Many ") + static_cast<KOVSysWideChar>(u'A' + i);
                EXPECT_EQ(KOVSysProgressHandlerCreateUIW(&handles[static_cast<std::size_t>(i)], title.c_str(), 100 + i),
                          0);
            });
            if (shown) {
                EXPECT_TRUE(Eventually([&] { return probe->Count() == 1; }));
            }
            RunOnThreads(n, [&](int i) {
                auto& handle = handles[static_cast<std::size_t>(i)];
                KOVSysProgressHandlerUpdate(handle, 7);
                ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
            });
            EXPECT_LE(windows.Most(), 1) << "never two windows at once";
            EXPECT_EQ(probe->Count(), 0);
        }
    }
}

namespace {

std::u16string Narrow16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string OfTotal(std::uint32_t total) { return Narrow16("(" + std::to_string(total) + "/"); }

// The status line for a percent, total and index.
std::u16string StatusLine(int percent, std::uint32_t total, std::uint32_t index) {
    std::string line = std::to_string(percent);
    line.insert(0, 6 - line.size(), ' ');
    return Narrow16(line + " % (" + std::to_string(total) + "/" + std::to_string(index) + ")");
}

}  // namespace

// The X11 and Wayland tests run the window scenarios, not this one.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ManyWindowsScenario);

// The breach of the one-at-a-time rule must cost no more than the windows
// that can't show: one handler takes the display, its window stays whole
// and shows its own handler's count, and every Delete returns.
TEST_P(ManyWindowsScenario, OneWindowShowsItsOwnCountAndEveryDeleteReturns) {
    const auto total = [](int i) { return 1000u + static_cast<std::uint32_t>(i); };
    std::vector<WString> titles;
    for (int i = 0; i < n(); ++i) titles.push_back(W(u"Window ") + static_cast<KOVSysWideChar>(u'A' + i));
    const auto indexOf = [&](WindowProbe::Id window) {
        const std::u16string caption = reader->Caption(window);
        for (int i = 0; i < n(); ++i) {
            if (caption == std::u16string(titles[i].begin(), titles[i].end())) return i;
        }
        return -1;
    };
    for (const std::vector<int>& order : DeletionOrders(n())) {
        SCOPED_TRACE(OrderName(order));
        MostAtOnce count([this] { return reader->Count(); });
        std::vector<KOVSysProgressHandle> handles(static_cast<std::size_t>(n()), nullptr);
        RunAtOnce(n(), [&](int i) {
            EXPECT_EQ(KOVSysProgressHandlerCreateUIW(&handles[static_cast<std::size_t>(i)], titles[i].c_str(),
                                                     static_cast<std::int32_t>(total(i))),
                      0);
        });
        std::vector<WindowProbe::Id> windows;
        EXPECT_TRUE(Eventually([&] { return (windows = reader->Windows()).size() == 1; }));
        const int shown = windows.size() == 1 ? indexOf(windows[0]) : -1;
        if (shown >= 0) {
            const WindowProbe::Id window = windows[0];
            EXPECT_TRUE(Eventually([&] {
                return reader->Status(window) == StatusLine(1, total(shown), 0) && reader->Bar(window) == 1;
            })) << "status \"" << std::string(reader->Status(window).begin(), reader->Status(window).end()) << "\"";
            EXPECT_EQ(reader->Message(window), u"QUELBRAN TOSKAVIN");

            // Every host thread counts its own handler at once.
            RunOnThreads(n(), [&](int i) {
                for (std::int32_t v = 1; v <= 50 + i; ++v) KOVSysProgressHandlerUpdate(handles[i], v);
            });
            const std::uint32_t index = 50u + static_cast<std::uint32_t>(shown);
            EXPECT_TRUE(Eventually([&] {
                return reader->Status(window) == StatusLine(6, total(shown), index) && reader->Bar(window) == 6;
            }));
        } else {
            ADD_FAILURE() << "not one window of these handlers";
        }

        for (int i : IndexesByRank(order, shown >= 0 ? shown : 0)) {
            ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handles[i]), 0); });
            EXPECT_EQ(handles[i], nullptr);
            // A window that opens later belongs to a handler still there and
            // shows that handler's numbers only.
            for (const WindowProbe::Id later : reader->Windows()) {
                const int owner = indexOf(later);
                if (owner < 0 && !reader->Exists(later)) continue;  // went meanwhile
                ASSERT_GE(owner, 0);
                EXPECT_NE(handles[owner], nullptr);
                const std::u16string status = reader->Status(later);
                EXPECT_TRUE(status.empty() || status.find(OfTotal(total(owner))) != std::u16string::npos);
            }
        }
        EXPECT_LE(count.Most(), 1) << "never two windows at once";
        EXPECT_TRUE(reader->Released());
    }
}

}  // namespace kovtest
