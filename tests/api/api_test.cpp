// SPDX-License-Identifier: MIT
// The console display through the exported functions of the built library,
// with standard output captured and every frame pinned as text.
#include "KOVSysProgressHandler.h"

#include "support/Eventually.h"
#include "support/GoldenFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using kovtest::ConsoleRun;
using kovtest::ParseConsoleRun;
using kovtest::StdoutCapture;
using kovtest::W;
using kovtest::WString;

namespace {

// The frames of one run must follow this sequence: each frame is the current
// entry or a later one, and the run ends on the last.
void ExpectFrames(const ConsoleRun& run, const std::vector<std::string>& sequence) {
    // An ASSERT leaves only this helper, not the test that called it. It has to come first, since
    // back() on an empty list is undefined.
    ASSERT_FALSE(run.frames.empty());
    // Only moves forward. For a sequence A, B, C the frames A, A, C pass, because entries may
    // repeat or be skipped. A, C, B fails: looking for B from C runs off the end.
    std::size_t stage = 0;
    for (const std::string& frame : run.frames) {
        while (stage < sequence.size() && frame != sequence[stage]) ++stage;
        ASSERT_LT(stage, sequence.size()) << "unexpected or out-of-order frame: " << frame;
    }
    // The loop alone would accept a run that stopped early.
    EXPECT_EQ(run.frames.back(), sequence.back());
    EXPECT_TRUE(run.endsWithLineFeed);
    EXPECT_EQ(run.rest, "");
}

// Title points into strings that must outlive the table, such as the constants below. Frames
// normally holds two more entries than updates; a total of 0 has a single frame for everything.
struct ConsoleCase {
    const char* what;
    const KOVSysWideChar* title;
    std::int32_t total;
    std::vector<std::int32_t> updates;
    const char* titleLine;  // null: no title line
    // The frame before the first update, one per update, then Delete's.
    std::vector<std::string> frames;
};

// The two lengths stand on either side of the title limit: 511 units are printed in full, 512 give
// no title line at all.
const WString kLong511 = kovtest::Repeat(u'x', 511);
const WString kLong512 = kovtest::Repeat(u'x', 512);
const std::string kLine511(511, 'x');
const WString kEmpty = W(u"");
const WString kCopying = W(u"Copying files");
const WString kUnicode = [] {
    WString title = W(u"Kopiere \u00c4rger \u65e5\u672c \U0001F600 ");
    title.push_back(static_cast<KOVSysWideChar>(0xD800));  // lone surrogate
    return title + W(u"!");
}();

// Shared by the cases with a total of 10. The bar holds percent / 2 + 1 signs: 1 at 0 %, 26 at 50
// % and 51 at 100 %, one more than the 50 columns.
const char* const k10_0 = "\r  0 % [=                                                 ] (10/0)";
const char* const k10_5 = "\r 50 % [==========================                        ] (10/5)";
const char* const k10_10 = "\r100 % [===================================================] (10/10)";

TEST(ConsoleLifecycle, TitlesTotalsAndCountsGiveTheseLines) {
    // Two rows are about range. For total -1, a count of 5 is far below one percent yet shows as 1
    // %. For a count of 2000000000 out of 10, the true 20000000000 % doesn't fit 32 bits, and
    // 2147483647 is expected.
    const ConsoleCase cases[] = {
        {"a title and four steps", kCopying.c_str(), 4, {1, 2, 3}, "Copying files",
         {"\r  0 % [=                                                 ] (4/0)",
          "\r 25 % [=============                                     ] (4/1)",
          "\r 50 % [==========================                        ] (4/2)",
          "\r 75 % [======================================            ] (4/3)",
          "\r100 % [===================================================] (4/4)"}},
        {"null title", nullptr, 10, {5}, nullptr, {k10_0, k10_5, k10_10}},
        {"empty title", kEmpty.c_str(), 10, {5}, nullptr, {k10_0, k10_5, k10_10}},
        {"511 units", kLong511.c_str(), 10, {5}, kLine511.c_str(), {k10_0, k10_5, k10_10}},
        {"512 units", kLong512.c_str(), 10, {5}, nullptr, {k10_0, k10_5, k10_10}},
        {"Unicode title as UTF-8, lone surrogate replaced", kUnicode.c_str(), 2, {1},
         "Kopiere \xc3\x84rger \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xef\xbf\xbd!",
         {"\r  0 % [=                                                 ] (2/0)",
          "\r 50 % [==========================                        ] (2/1)",
          "\r100 % [===================================================] (2/2)"}},
        {"total -1 reads back unsigned", nullptr, -1, {5}, nullptr,
         {"\r  0 % [=                                                 ] (4294967295/0)",
          "\r  1 % [=                                                 ] (4294967295/5)",
          "\r100 % [===================================================] (4294967295/4294967295)"}},
        {"total 0 is complete", nullptr, 0, {0}, nullptr,
         {"\r100 % [===================================================] (0/0)"}},
        {"a count far above the total stays bounded", nullptr, 10, {2000000000}, nullptr,
         {k10_0,
          "\r2147483647 % [==================================================="
          "==================================================] (10/2000000000)",
          k10_10}},
    };
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string titleLine = c.titleLine != nullptr ? c.titleLine : "";
        // Must exist before the handle does, or early output would go to the real stdout.
        StdoutCapture capture;
        KOVSysProgressHandle handle = nullptr;
        ASSERT_EQ(KOVSysProgressHandlerCreateSHW(&handle, c.title, c.total), 0);
        for (std::size_t i = 0; i < c.updates.size(); ++i) {
            // Update i belongs to frames[i + 1], as frames[0] comes before any update: in the
            // four-step case i = 0 sends 1 and waits for (4/1). The total 0 case has one frame, so
            // index 0 is taken.
            ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, c.updates[i]), 0);
            // Each count is drawn before the next one comes.
            const std::string& frame = c.frames[c.frames.size() == 1 ? 0 : i + 1];
            // Polled, since the drawing happens on another thread. A miss is only recorded, so the
            // handle still gets deleted.
            EXPECT_TRUE(kovtest::Eventually([&] { return capture.Peek().find(frame) != std::string::npos; }))
                << "never drawn: " << frame;
        }
        // Delete draws the full count itself: after a last update of 3 out of 4 the final frame is
        // (4/4).
        EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
        EXPECT_EQ(handle, nullptr);
        const ConsoleRun run = ParseConsoleRun(capture.Finish());
        // The title text is empty both for a missing line and for a blank one; only this flag
        // tells them apart.
        EXPECT_EQ(run.hasTitle, c.titleLine != nullptr);
        EXPECT_EQ(run.title, titleLine);
        ExpectFrames(run, c.frames);
    }
}

TEST(ConsoleLifecycle, SecondDeleteOfTheSameVariableFails) {
    StdoutCapture capture;
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(KOVSysProgressHandlerCreateSHW(&handle, nullptr, 1), 0);
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    // The first call set the variable to null, and that is what makes this one fail.
    EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), -1);
    capture.Finish();
}

TEST(ConsoleLifecycle, TwoHandlersInSequenceEachPrintTheirOwn) {
    StdoutCapture capture;
    for (const char16_t* title : {u"first", u"second"}) {
        KOVSysProgressHandle handle = nullptr;
        // The totals 3 and 7 differ so that each frame shows which handler drew it. The converted
        // title is a temporary that ends with this statement.
        ASSERT_EQ(KOVSysProgressHandlerCreateSHW(&handle, W(title).c_str(), title[0] == u'f' ? 3 : 7), 0);
        kovtest::SleepMs(30);
        ASSERT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    }
    const std::string out = capture.Finish();
    // Both runs land in one capture, and the second title line is where the text is cut in two for
    // ParseConsoleRun.
    const std::size_t split = out.find("second\n");
    ASSERT_NE(split, std::string::npos) << out;
    const ConsoleRun first = ParseConsoleRun(out.substr(0, split));
    const ConsoleRun second = ParseConsoleRun(out.substr(split));
    EXPECT_EQ(first.title, "first");
    ExpectFrames(first, {"\r  0 % [=                                                 ] (3/0)",
                         "\r100 % [===================================================] (3/3)"});
    EXPECT_EQ(second.title, "second");
    ExpectFrames(second, {"\r  0 % [=                                                 ] (7/0)",
                          "\r100 % [===================================================] (7/7)"});
}

// One frame taken apart: the percent, a bar field of 50 columns (or the
// longer run of "=") holding "=" and then blanks, and the numbers.
struct FrameParts {
    int percent = -1;
    std::size_t equals = 0;
    std::uint32_t total = 0, current = 0;
};

bool SplitFrame(const std::string& frame, FrameParts& parts) {
    int head = 0;
    // %n isn't counted in sscanf's result, so 1 only says that the percent was read. If the text
    // after it doesn't match, head keeps its 0. For "\r 50 % [" it becomes 8, the offset of the
    // bar.
    if (std::sscanf(frame.c_str(), "\r%3d %% [%n", &parts.percent, &head) != 1 || head == 0) return false;
    const std::size_t close = frame.rfind("] (");
    // Keeps the unsigned subtraction below from wrapping.
    if (close == std::string::npos || close < static_cast<std::size_t>(head)) return false;
    const std::string bar = frame.substr(static_cast<std::size_t>(head), close - static_cast<std::size_t>(head));
    // A full bar has no other character and the search gives npos; min turns that into the bar's
    // length.
    parts.equals = std::min(bar.find_first_not_of('='), bar.size());
    if (bar.find_first_not_of(' ', parts.equals) != std::string::npos) return false;
    // One sign needs 49 blanks to fill the 50 columns, while the 51 signs of a finished bar stand
    // alone.
    if (bar.size() != std::max<std::size_t>(50, parts.equals)) return false;
    return kovtest::FrameNumbers(frame, parts.total, parts.current);
}

TEST(ConsoleConcurrency, UpdatesFromManyThreadsWhileTheWorkerDraws) {
    constexpr std::int32_t kTotal = 4000;
    StdoutCapture capture;
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(KOVSysProgressHandlerCreateSHW(&handle, W(u"parallel").c_str(), kTotal), 0);
    std::atomic<std::int32_t> next{0};
    kovtest::RunOnThreads(4, [&](int) {
        std::int32_t v;
        // Each count from 1 to 4000 goes to exactly one thread. Every thread then takes one number
        // above the total and stops, so next ends at 4004.
        while ((v = ++next) <= kTotal) {
            KOVSysProgressHandlerUpdate(handle, v);
            // These 200 short pauses, shared among the threads, give the worker time to draw
            // between updates.
            if (v % 20 == 0) kovtest::SleepMs(1);
        }
    });
    ASSERT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
    const ConsoleRun run = ParseConsoleRun(capture.Finish());
    EXPECT_EQ(run.title, "parallel");
    ASSERT_FALSE(run.frames.empty());
    // Holds whichever update came last, even a lower one, because Delete finishes at the total.
    EXPECT_EQ(run.frames.back(), "\r100 % [===================================================] (4000/4000)");
    EXPECT_TRUE(run.endsWithLineFeed);
    // Counts come in any order here; every frame is whole and exactly the one
    // its numbers give, and a higher count never shows a lower percent or a
    // shorter bar.
    std::vector<FrameParts> parts;
    for (const std::string& frame : run.frames) {
        FrameParts p;
        ASSERT_TRUE(SplitFrame(frame, p)) << frame;
        EXPECT_EQ(p.total, 4000u) << frame;
        EXPECT_LE(p.current, 4000u) << frame;
        EXPECT_EQ(frame, kovtest::GoldenFrame(p.current, p.total));
        for (const FrameParts& q : parts) {
            // Equal counts need no check, as the comparison with GoldenFrame already makes their
            // frames identical.
            if (q.current < p.current) {
                EXPECT_LE(q.percent, p.percent) << frame;
                EXPECT_LE(q.equals, p.equals) << frame;
            }
        }
        parts.push_back(p);
    }
}

TEST(Exports, MarkerAlwaysAnswersOne) {
    // Repeated to show that the answer doesn't depend on earlier calls.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler(), 1);
}

TEST(Exports, NullArgumentsFail) {
    EXPECT_EQ(KOVSysProgressHandlerUpdate(nullptr, 1), -1);
    EXPECT_EQ(KOVSysProgressHandlerDelete(nullptr), -1);
    // A valid pointer to a null handle, unlike the null pointer passed just before; both must be
    // refused.
    KOVSysProgressHandle empty = nullptr;
    EXPECT_EQ(KOVSysProgressHandlerDelete(&empty), -1);
    // Title and total are valid here, so only the missing place for the handle can cause the
    // failure.
    EXPECT_EQ(KOVSysProgressHandlerCreateSHW(nullptr, W(u"t").c_str(), 1), -1);
}

}  // namespace
