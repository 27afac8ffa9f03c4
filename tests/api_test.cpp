// The console display through the exported functions of the built library,
// with standard output captured.
#include "KOVSysProgressHandler.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using kovtest::ConsoleRun;
using kovtest::ParseConsoleRun;
using kovtest::StdoutCapture;
using kovtest::W;
using kovtest::WString;

namespace {

// Runs a handler from creation to deletion with standard output captured, then parses the text
// into a title, frames and a closing line feed to compare with what the bar should show. Most
// tests pass their updates as the work callback, which is skipped if creation fails. Deletion
// comes before the capture ends, so the final line is part of the text. Callbacks sleep between
// updates because drawing happens on its own schedule, and a value replaced too soon may never be
// shown.
std::string RunConsole(const KOVSysWideChar* title, std::int32_t total,
                       const std::function<void(KOVSysProgressHandle)>& work) {
    StdoutCapture capture;
    KOVSysProgressHandle handle = nullptr;
    const std::int32_t created = KOVSysProgressHandlerCreateSHW(&handle, title, total);
    if (created == 0) work(handle);
    const std::int32_t deleted = handle != nullptr ? KOVSysProgressHandlerDelete(&handle) : -1;
    std::string out = capture.Finish();
    EXPECT_EQ(created, 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(handle, nullptr);
    return out;
}

// Every frame is a complete line of the bar for the numbers it shows.
void ExpectWellFormed(const ConsoleRun& run, std::uint32_t total) {
    ASSERT_FALSE(run.frames.empty());
    for (const std::string& frame : run.frames) {
        // A frame ends in (total/count), so t is the total and c the count. The whole line is then
        // rebuilt from these two numbers and must match exactly, which covers the percent and the
        // bar as well.
        std::uint32_t t = 0, c = 0;
        ASSERT_TRUE(kovtest::FrameNumbers(frame, t, c)) << frame;
        EXPECT_EQ(t, total);
        EXPECT_EQ(frame, kovtest::ExpectedFrame(c, t));
    }
    EXPECT_TRUE(run.endsWithLineFeed);
    // Nothing may be left over once the title, the frames and the final line feed are taken out.
    EXPECT_EQ(run.rest, "");
}

TEST(Exports, MarkerAlwaysAnswersOne) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler(), 1);
}

TEST(Exports, NullArgumentsFail) {
    EXPECT_EQ(KOVSysProgressHandlerUpdate(nullptr, 1), -1);
    EXPECT_EQ(KOVSysProgressHandlerDelete(nullptr), -1);
    // A valid address holding a null handle must fail just like a null address.
    KOVSysProgressHandle empty = nullptr;
    EXPECT_EQ(KOVSysProgressHandlerDelete(&empty), -1);
    EXPECT_EQ(KOVSysProgressHandlerCreateSHW(nullptr, W(u"t").c_str(), 1), -1);
}

TEST(ConsoleLifecycle, TitleOnceFramesByTheFormulaAndAFinalLine) {
    const std::string out = RunConsole(W(u"Copying files").c_str(), 4, [](KOVSysProgressHandle h) {
        for (std::int32_t i = 1; i <= 3; ++i) {
            ASSERT_EQ(KOVSysProgressHandlerUpdate(h, i), 0);
            kovtest::SleepMs(45);  // a couple of passes per value
        }
    });
    const ConsoleRun run = ParseConsoleRun(out);
    EXPECT_TRUE(run.hasTitle);
    EXPECT_EQ(run.title, "Copying files");
    // The title opens the output at offset 0, so a search from offset 1 finds only a second copy.
    EXPECT_EQ(out.find("Copying files", 1), std::string::npos) << "title printed once";
    ExpectWellFormed(run, 4);
    EXPECT_GE(run.frames.size(), 4u);
    // The updates stop at 3, so the 4/4 frame comes from the deletion, which completes the bar.
    EXPECT_EQ(run.frames.back(), "\r100 % [" + std::string(51, '=') + "] (4/4)");
    // The values reported show up, in order.
    std::uint32_t last = 0;
    bool sawTwo = false;
    for (const std::string& f : run.frames) {
        std::uint32_t t, c;
        kovtest::FrameNumbers(f, t, c);
        // Equal counts are allowed, since several passes may draw the same value; only a step
        // backwards fails.
        EXPECT_GE(c, last);
        last = c;
        sawTwo |= c == 2;
    }
    EXPECT_TRUE(sawTwo);
}

TEST(ConsoleLifecycle, SecondDeleteOfTheSameVariableFails) {
    StdoutCapture capture;
    KOVSysProgressHandle handle = nullptr;
    // A null title is accepted here: the handler is created and simply prints no title line.
    ASSERT_EQ(KOVSysProgressHandlerCreateSHW(&handle, nullptr, 1), 0);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), -1);
    capture.Finish();
}

struct TitleCase {
    const char* what;
    bool null;
    WString title;
    bool printed;
};

TEST(ConsoleLifecycle, TitleLineOnlyForTitlesOf1To511Units) {
    // One unit over the limit drops the title line altogether instead of cutting it to 511, while
    // the bar is still drawn.
    WString long511 = kovtest::Repeat(u'x', 511);
    WString long512 = kovtest::Repeat(u'x', 512);
    const TitleCase cases[] = {
        {"null", true, {}, false},
        {"empty", false, W(u""), false},
        {"511 units", false, long511, true},
        {"512 units", false, long512, false},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = RunConsole(c.null ? nullptr : c.title.c_str(), 10, [](KOVSysProgressHandle h) {
            KOVSysProgressHandlerUpdate(h, 5);
            kovtest::SleepMs(30);
        });
        const ConsoleRun run = ParseConsoleRun(out);
        EXPECT_EQ(run.hasTitle, c.printed);
        if (c.printed) {
            EXPECT_EQ(run.title, std::string(511, 'x'));
        }
        ExpectWellFormed(run, 10);
    }
}

TEST(ConsoleLifecycle, TwoHandlersInSequenceEachPrintTheirOwn) {
    StdoutCapture capture;
    for (const char16_t* title : {u"first", u"second"}) {
        KOVSysProgressHandle handle = nullptr;
        // Different totals, 3 and 7, tie each frame to its handler, so a frame that landed in the
        // other one's output would fail the total check.
        ASSERT_EQ(KOVSysProgressHandlerCreateSHW(&handle, W(title).c_str(), title[0] == u'f' ? 3 : 7), 0);
        kovtest::SleepMs(30);
        ASSERT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    }
    const std::string out = capture.Finish();
    // The second title line is the border: everything before it, including the first bar's closing
    // line feed, must have been written by the first handler.
    const std::size_t split = out.find("second\n");
    ASSERT_NE(split, std::string::npos) << out;
    const ConsoleRun first = ParseConsoleRun(out.substr(0, split));
    const ConsoleRun second = ParseConsoleRun(out.substr(split));
    EXPECT_EQ(first.title, "first");
    ExpectWellFormed(first, 3);
    EXPECT_EQ(first.frames.back(), "\r100 % [" + std::string(51, '=') + "] (3/3)");
    EXPECT_EQ(second.title, "second");
    ExpectWellFormed(second, 7);
    EXPECT_EQ(second.frames.back(), "\r100 % [" + std::string(51, '=') + "] (7/7)");
}

struct TotalCase {
    const char* what;
    std::int32_t total;
    std::int32_t update;
    std::string lastFrame;
};

TEST(ConsoleLifecycle, UnusualTotalsAndCounts) {
    // A total of -1 is shown as 4294967295, and the bar ends there although only 5 was reported. A
    // total of 0 gives 100 % with no division to go by.
    const TotalCase cases[] = {
        {"total -1 reads back unsigned", -1, 5, "\r100 % [" + std::string(51, '=') + "] (4294967295/4294967295)"},
        {"total 0 is complete", 0, 0, "\r100 % [" + std::string(51, '=') + "] (0/0)"},
    };
    for (const TotalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = RunConsole(nullptr, c.total, [&](KOVSysProgressHandle h) {
            KOVSysProgressHandlerUpdate(h, c.update);
            kovtest::SleepMs(30);
        });
        const ConsoleRun run = ParseConsoleRun(out);
        ExpectWellFormed(run, static_cast<std::uint32_t>(c.total));
        EXPECT_EQ(run.frames.back(), c.lastFrame);
    }
}

TEST(ConsoleLifecycle, CountsFarAboveTheTotalStayBounded) {
    const std::string out = RunConsole(nullptr, 10, [](KOVSysProgressHandle h) {
        KOVSysProgressHandlerUpdate(h, 2000000000);
        kovtest::SleepMs(50);
    });
    const ConsoleRun run = ParseConsoleRun(out);
    ExpectWellFormed(run, 10);
    bool sawHuge = false;
    for (const std::string& f : run.frames) {
        EXPECT_LE(f.size(), 160u);
        if (f.find("(10/2000000000)") != std::string::npos) {
            sawHuge = true;
            // 2000000000 of 10 would be 20000000000 %, so the percent is held at 2147483647, the
            // largest 32-bit signed value. The bar stops at 101 signs, against 51 for a full one,
            // which keeps the line within the length checked above.
            EXPECT_EQ(f, "\r2147483647 % [" + std::string(101, '=') + "] (10/2000000000)");
        }
    }
    EXPECT_TRUE(sawHuge);
}

TEST(ConsoleLifecycle, UnicodeTitlesAreWrittenAsUtf8) {
    WString title = W(u"Kopiere \u00c4rger \u65e5\u672c \U0001F600 ");
    // Added by itself because a string literal can't name a surrogate. The "!" after it can't
    // complete the pair, so the lone unit becomes U+FFFD, the bytes ef bf bd, and the "!" must
    // survive.
    title.push_back(static_cast<KOVSysWideChar>(0xD800));  // lone surrogate
    title += W(u"!");
    const std::string out = RunConsole(title.c_str(), 2, [](KOVSysProgressHandle) { kovtest::SleepMs(30); });
    const ConsoleRun run = ParseConsoleRun(out);
    ASSERT_TRUE(run.hasTitle);
    EXPECT_EQ(run.title, "Kopiere \xc3\x84rger \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xef\xbf\xbd!");
}

TEST(ConsoleConcurrency, UpdatesFromManyThreadsWhileTheWorkerDraws) {
    constexpr std::int32_t kTotal = 4000;
    const std::string out = RunConsole(W(u"parallel").c_str(), kTotal, [](KOVSysProgressHandle h) {
        std::atomic<std::int32_t> next{0};
        kovtest::RunOnThreads(4, [&](int) {
            std::int32_t v;
            // The shared counter hands each value from 1 to 4000 to exactly one thread, but the
            // calls may reach the handler out of order. Hence the frames are checked for form and
            // for the last line, not for rising counts.
            while ((v = ++next) <= kTotal) {
                KOVSysProgressHandlerUpdate(h, v);
                // These 200 short sleeps, spread over four threads, stretch the run so that
                // drawing overlaps with the updates.
                if (v % 20 == 0) kovtest::SleepMs(1);
            }
        });
    });
    const ConsoleRun run = ParseConsoleRun(out);
    EXPECT_EQ(run.title, "parallel");
    ExpectWellFormed(run, kTotal);
    EXPECT_EQ(run.frames.back(), "\r100 % [" + std::string(51, '=') + "] (4000/4000)");
}

}  // namespace
