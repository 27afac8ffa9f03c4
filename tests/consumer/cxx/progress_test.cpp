// SPDX-License-Identifier: MIT
// kovsys::Progress from the installed header and library: titles, counts,
// finishing, moves, both displays.
#include <KOVSysProgressHandler.hpp>

#include "ConsoleChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using kovsys::Progress;
using kovtest::ParseConsoleRun;
using kovtest::Started;
using kovtest::Transcript;

// Drives Progress through its real library and judges it by what lands on the captured standard
// output. The console tests create a Transcript first, then the bar, and wait for a frame before
// the next step, because a worker does the drawing and an intermediate count could otherwise be
// passed over. The bar is then ended by finish(), by its destructor or by an assignment, and the
// parsed text is compared with the expected title and counts. Window tests check the reverse:
// standard output stays empty.
static_assert(!std::is_copy_constructible_v<Progress> && !std::is_copy_assignable_v<Progress>);
static_assert(std::is_nothrow_move_constructible_v<Progress> && std::is_nothrow_move_assignable_v<Progress>);
static_assert(std::is_base_of_v<std::runtime_error, kovsys::Error>);

namespace {

// Copies unit by unit, so one table of expected values serves whatever character type FromUtf8
// returns its units in.
std::u16string Units(const std::string& utf8) {
    const auto wide = kovsys::detail::FromUtf8(utf8);
    return std::u16string(wide.begin(), wide.end());
}

// `bytes` is a std::string rather than a C string so that a case can hold a zero byte in the
// middle.
struct Utf8Case {
    const char* what;
    std::string bytes;
    std::u16string units;
};

// One U+FFFD per maximal ill-formed subsequence, as the Unicode standard's
// table 3-8 shows it.
TEST(Utf8Titles, ConvertToUtf16WithOneReplacementPerIllFormedSequence) {
    // The number of R's is the point of the ill-formed cases. E2 82 at the end of the text is a
    // valid start cut short, so it gives one R. C0 can't start a sequence, so C0 AF gives two. ED
    // allows only 80 to 9F as its second byte, so ED A0 80 falls apart into three.
    const std::u16string R(1, u'\xFFFD');
    // Some literals are split, as in "\x9F" "e", because a hex escape takes in all hex digits
    // after it and would swallow the letter.
    const std::vector<Utf8Case> cases = {
        {"empty", "", u""},
        {"ASCII", "Copy 42", u"Copy 42"},
        {"two-byte", "Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
        {"three-byte", "\xE2\x82\xAC \xEF\xBF\xBD", u"\u20AC \uFFFD"},
        {"four-byte, a surrogate pair", "\xF0\x9F\x9A\x80!", u"\U0001F680!"},
        {"lowest and highest four-byte", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
        {"a zero unit is kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"stray continuation bytes", "a\x80\xBF" "b", u"a" + R + R + u"b"},
        {"lead bytes that never start a sequence", "\xC0\xC1\xF5\xFF", R + R + R + R},
        {"overlong two-byte", "\xC0\xAF", R + R},
        {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", R + R + R + R},
        {"encoded surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"four-byte cut short by ASCII", "\xF0\x9F\x9A" "A", R + u"A"},
        {"three-byte cut short by the end", "x\xE2\x82", u"x" + R},
        {"lead byte then another lead byte", "\xC3\xE2\x82\xAC", R + u"\u20AC"},
        {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a" + R + R + R + u"b" + R + u"c" + R + R + u"d"},
    };
    for (const Utf8Case& c : cases) EXPECT_EQ(Units(c.bytes), c.units) << c.what;
}

struct TitleCase {
    const char* what;
    std::string title;   // as given, UTF-8
    bool shown;
    std::string line;    // the title line, when shown
};

// Through the library: it writes the title back as UTF-8, and rejects titles
// of 512 units or more, which the header must pass on whole.
TEST(Utf8Titles, ReachTheConsoleAsTheyWereMeant) {
    const std::string rocket = "\xF0\x9F\x9A\x80";
    // A rocket is four bytes in UTF-8 and two units in UTF-16, so 255 of them are 510 units in
    // 1,020 bytes. One more "x" makes 511 units, which must still be shown: the limit counts
    // units, not bytes.
    std::string rockets255;
    for (int i = 0; i < 255; ++i) rockets255 += rocket;  // 510 units
    // The cut falls on a multiple of the rocket's four bytes, so no character is split: 255 + 45 =
    // 300 rockets.
    const std::string rockets300 = rockets255 + rockets255.substr(0, 45 * rocket.size());  // 600 units
    const std::vector<TitleCase> cases = {
        {"plain", "Copying files", true, "Copying files"},
        {"outside the BMP", "Gr\xC3\xBC\xC3\x9F" "e " + rocket, true, "Gr\xC3\xBC\xC3\x9F" "e " + rocket},
        {"invalid byte", "bad \xC3( end", true, "bad \xEF\xBF\xBD( end"},
        {"511 units", std::string(511, 't'), true, std::string(511, 't')},
        {"512 units", std::string(512, 't'), false, ""},
        {"511 units in 1,021 bytes", rockets255 + "x", true, rockets255 + "x"},
        {"600 units in 1,200 bytes", rockets300, false, ""},
        {"empty", "", false, ""},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Transcript out;
        {
            // The inner block ends the bar before Finish() takes the text; the destructor writes
            // the line feed checked below.
            auto progress = Progress::console(c.title, 2, kovsys::Show::Always);
            ASSERT_TRUE(Started(out));
        }
        const auto run = ParseConsoleRun(out.Finish());
        EXPECT_EQ(run.hasTitle, c.shown);
        EXPECT_EQ(run.title, c.line);
        // Holds for rejected titles too: the bar then runs without a title line instead of
        // failing.
        EXPECT_TRUE(run.endsWithLineFeed);
    }
}

TEST(Utf16Titles, PassThroughUnitForUnit) {
    struct Case {
        std::u16string title;
        bool shown;
        std::string line;
    };
    // The same limit as for UTF-8 titles, 511 units shown and 512 not, but here without a
    // conversion in the header.
    const std::vector<Case> cases = {
        {u"Gr\u00FC\u00DFe \U0001F680", true, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x9A\x80"},
        {std::u16string(511, u'w'), true, std::string(511, 'w')},
        {std::u16string(512, u'w'), false, ""},
        {u"", false, ""},
    };
    for (const Case& c : cases) {
        Transcript out;
        {
            auto progress = Progress::console(std::u16string_view(c.title), 2, kovsys::Show::Always);
            ASSERT_TRUE(Started(out));
        }
        const auto run = ParseConsoleRun(out.Finish());
        EXPECT_EQ(run.hasTitle, c.shown) << c.title.size() << " units";
        EXPECT_EQ(run.title, c.line);
    }
}

#if defined(__cpp_char8_t)
// C++20's u8"..." and std::u8string_view name the same UTF-8 as a
// std::string_view, on each face that takes a title.
TEST(Utf8Titles, Char8TitlesReachEveryFace) {
    const std::string line = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x9A\x80";
    {
        Transcript out;
        {
            auto progress = Progress::console(u8"Gr\u00FC\u00DFe \U0001F680", 2, kovsys::Show::Always);
            ASSERT_TRUE(Started(out));
        }
        const auto run = ParseConsoleRun(out.Finish());
        EXPECT_TRUE(run.hasTitle);
        EXPECT_EQ(run.title, line);
    }
    {
        Transcript out;
        const std::u8string title = u8"Gr\u00FC\u00DFe \U0001F680";
        // The view is a temporary of the loop, so the bar already exists at the first element and
        // is gone once the loop is left. Waiting at the first element is therefore enough.
        for (int n : kovsys::track(std::vector<int>{1, 2, 3}, std::u8string_view(title), kovsys::Show::Always)) {
            if (n == 1) {
                ASSERT_TRUE(Started(out));
            }
        }
        kovtest::ExpectCompleteRun(out.Finish(), line, 3);
    }
    {
        Transcript out;
        std::vector<int> items{1, 2};
        for (int n : kovsys::track(items, u8"Char8 total", 2, kovsys::Show::Always)) {
            if (n == 1) {
                ASSERT_TRUE(Started(out));
            }
        }
        kovtest::ExpectCompleteRun(out.Finish(), "Char8 total", 2);
    }
    Transcript out;
    auto window = Progress::window(u8"Window \u2713", 2);
    window.set(1);
    window.finish();
    EXPECT_EQ(out.Finish(), "");
}
#endif

#if defined(_WIN32)
TEST(WideTitles, WstringViewOverloadsReachBothDisplays) {
    Transcript out;
    {
        auto progress = Progress::console(std::wstring_view(L"Wide Gr\u00FC\u00DFe \U0001F680"), 3, kovsys::Show::Always);
        ASSERT_TRUE(Started(out));
        progress.set(2);
        // Frames name the total first: "(3/2)" is two of three.
        ASSERT_TRUE(out.WaitFor("(3/2)"));
    }
    const std::string text = out.Finish();
    kovtest::ExpectCompleteRun(text, "Wide Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x9A\x80", 3);

    auto window = Progress::window(std::wstring(L"Wide window \u2713"), 2);
    window.set(1);
    window.finish();
}
#endif

TEST(ProgressCounts, UpdatesAreShownAndFinishCompletesOnce) {
    Transcript out;
    auto progress = Progress::console("Counting", 10, kovsys::Show::Always);
    ASSERT_TRUE(out.WaitFor("(10/0)"));
    progress.set(3);
    ASSERT_TRUE(out.WaitFor("(10/3)"));
    progress.finish();
    // Text() rather than Finish(), so that capturing goes on and anything written by the late
    // calls below would show up. No wait is needed, as finish() returns with the last line
    // written.
    const std::string finished = out.Text();
    kovtest::ExpectCompleteRun(finished, "Counting", 10);

    progress.finish();
    progress.set(5);
    EXPECT_EQ(out.Finish(), finished) << "nothing more after the first finish";
}

// update() adds, as tqdm's does; set() sets; the bar follows either.
TEST(ProgressCounts, UpdateAddsAndSetSets) {
    Transcript out;
    auto progress = Progress::console("Adding", 10, kovsys::Show::Always);
    ASSERT_TRUE(out.WaitFor("(10/0)"));
    progress.update();
    progress.update(3);
    EXPECT_EQ(progress.count(), 4u);
    ASSERT_TRUE(out.WaitFor("(10/4)"));
    progress.set(7);
    EXPECT_EQ(progress.count(), 7u);
    ASSERT_TRUE(out.WaitFor("(10/7)"));
    // 4294967290 + 100 would wrap to 94 in 32 bits; the count has to stop at 4294967295 instead.
    progress.set(4294967290u);
    progress.update(100);
    EXPECT_EQ(progress.count(), 4294967295u) << "the count stops at the top";
    progress.finish();
    // Also shows that the bar itself stays within its total: frame counts may not fall and must
    // end at 10, so no frame can have shown more.
    kovtest::ExpectCompleteRun(out.Finish(), "Adding", 10);
}

TEST(ProgressCounts, UpdatesFromManyThreadsAllCount) {
    Transcript out;
    auto progress = Progress::console("Threads", 4000, kovsys::Show::Always);
    kovtest::RunOnThreads(4, [&](int) {
        for (int i = 0; i < 1000; ++i) progress.update();
    });
    // 4 threads times 1,000 updates; an increment that is not atomic could lose some and end below
    // 4,000.
    EXPECT_EQ(progress.count(), 4000u);
    Progress moved(std::move(progress));
    EXPECT_EQ(moved.count(), 4000u) << "the count goes with the move";
    moved.finish();
    // Updates from several threads may reach the library out of order, so
    // the frames between need not grow; the end is the total.
    const auto run = ParseConsoleRun(out.Finish());
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames.back(), kovtest::GoldenFrame(4000, 4000));
    EXPECT_TRUE(run.endsWithLineFeed);
}

TEST(ProgressCounts, FullUnsignedRange) {
    Transcript out;
    {
        // Both numbers are above 2147483647 and would come out negative if they were printed as
        // signed 32-bit values.
        auto progress = Progress::console("Big", 4000000000u, kovsys::Show::Always);
        progress.set(3000000000u);
        ASSERT_TRUE(out.WaitFor("(4000000000/3000000000)"));
    }
    kovtest::ExpectCompleteRun(out.Finish(), "Big", 4000000000u);
}

TEST(ProgressMoves, TheHandlerGoesWithTheMove) {
    Transcript out;
    auto first = Progress::console("Moved", 4, kovsys::Show::Always);
    ASSERT_TRUE(Started(out));
    Progress second(std::move(first));

    // The moved-from object owns nothing: its calls do nothing.
    first.set(3);
    first.finish();
    second.set(2);
    // Waiting for this frame first gives the two searches below their meaning: had the calls on
    // `first` reached the bar, their counts would stand before it in the text.
    ASSERT_TRUE(out.WaitFor("(4/2)"));
    EXPECT_EQ(out.Text().find("(4/3)"), std::string::npos);
    EXPECT_EQ(out.Text().find("(4/4)"), std::string::npos) << "still running";

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wself-move"
#endif
    // A self-move must keep the handler; if it finished or dropped it, the count of 3 set next
    // would not appear.
    second = std::move(second);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    second.set(3);
    ASSERT_TRUE(out.WaitFor("(4/3)"));

    // Assigning over a live handler finishes it first. The window is the
    // other display, so the two may run side by side.
    auto window = Progress::window("Moved window", 3);
    // The console bar has to be complete as soon as the assignment returns, which is why the text
    // is read without a wait.
    second = std::move(window);
    kovtest::ExpectCompleteRun(out.Text(), "Moved", 4);
    second.set(1);
    // `window` is empty after the move, so this call leaves the window running for `second` to
    // finish.
    window.finish();
    second.finish();
}

TEST(ProgressMoves, TheDestructorFinishes) {
    Transcript out;
    {
        auto progress = Progress::console("Scoped", 5, kovsys::Show::Always);
        progress.set(4);
        ASSERT_TRUE(out.WaitFor("(5/4)"));
        // The total is not there before the block ends, so the completed line found afterwards
        // comes from the destructor.
        EXPECT_EQ(out.Text().find("(5/5)"), std::string::npos);
    }
    kovtest::ExpectCompleteRun(out.Finish(), "Scoped", 5);
}

TEST(ProgressWindow, BothTitleFormsRunTheWindowAndWriteNothing) {
    Transcript out;
    {
        auto window = Progress::window("Window \xE2\x9C\x93", 3);
        window.update();
        window.update();
    }
    // Made only after the block above has ended the first window, so the two never overlap.
    auto window = Progress::window(u"Window \u2713", 2);
    window.set(1);
    window.finish();
    window.finish();
    EXPECT_EQ(out.Finish(), "");
}

}  // namespace
