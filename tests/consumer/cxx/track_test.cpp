// SPDX-License-Identifier: MIT
// kovsys::track from the installed header and library: the count is the
// number of elements the loop has moved past, the bar finishes at the end or
// when the view goes, over containers, views and input-only ranges.
#include <KOVSysProgressHandler.hpp>

#include "ConsoleChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <forward_list>
#include <list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if KOVSYS_HAS_RANGES
#include <ranges>
#endif

using kovtest::ShowsCount;
using kovtest::Started;
using kovtest::Transcript;

namespace {

// Walks a tracked range; at each element, checks that the bar shows how many
// elements the loop has moved past. Stops after `limit` elements.
template <class Tracked>
auto Walk(Tracked&& tracked, const Transcript& out, std::uint32_t total, std::size_t limit = SIZE_MAX) {
    std::vector<std::decay_t<decltype(*tracked.begin())>> seen;
    std::uint32_t passed = 0;
    for (auto&& element : tracked) {
        if (seen.size() == limit) break;
        EXPECT_TRUE(ShowsCount(out, total, passed));
        seen.push_back(element);
        ++passed;
    }
    return seen;
}

// The bar finished when the loop met the end, before the view went.
TEST(Track, VectorByReference) {
    std::vector<int> numbers{10, 20, 30, 40};
    Transcript out;
    {
        auto tracked = kovsys::track(numbers, "Vector", kovsys::Show::Always);
        ASSERT_TRUE(Started(out));
        for (auto& n : tracked) {
            ++n;  // the caller's elements, not copies
        }
        kovtest::ExpectCompleteRun(out.Text(), "Vector", 4);
    }
    EXPECT_EQ(numbers, (std::vector<int>{11, 21, 31, 41}));

    Transcript again;
    auto tracked = kovsys::track(numbers, "Counted", kovsys::Show::Always);
    ASSERT_TRUE(Started(again));
    EXPECT_EQ(Walk(tracked, again, 4), numbers);
    const auto counts = kovtest::ExpectCompleteRun(again.Text(), "Counted", 4);
    for (std::uint32_t i = 0; i <= 4; ++i) {
        EXPECT_NE(std::find(counts.begin(), counts.end(), i), counts.end()) << "no frame shows " << i;
    }
}

TEST(Track, ListAndForwardList) {
    std::list<std::string> names{"a", "b", "c"};
    Transcript out;
    {
        auto tracked = kovsys::track(names, "List", kovsys::Show::Always);  // sized: the total is its size
        ASSERT_TRUE(Started(out));
        EXPECT_EQ(Walk(tracked, out, 3), (std::vector<std::string>{"a", "b", "c"}));
    }
    kovtest::ExpectCompleteRun(out.Finish(), "List", 3);

    const std::forward_list<int> unsized{1, 2, 3, 4, 5};
    Transcript second;
    {
        auto tracked = kovsys::track(unsized, "Forward list", 5, kovsys::Show::Always);
        ASSERT_TRUE(Started(second));
        EXPECT_EQ(Walk(tracked, second, 5).size(), 5u);
    }
    kovtest::ExpectCompleteRun(second.Finish(), "Forward list", 5);
}

// A range given as an rvalue is kept by the view for the loop's length.
TEST(Track, TemporariesAndStringViews) {
    Transcript out;
    std::vector<int> seen;
    for (int n : kovsys::track(std::vector<int>{7, 8, 9}, "Owned", kovsys::Show::Always)) {
        if (seen.empty()) {
            ASSERT_TRUE(Started(out));
        }
        EXPECT_TRUE(ShowsCount(out, 3, static_cast<std::uint32_t>(seen.size())));
        seen.push_back(n);
    }
    EXPECT_EQ(seen, (std::vector<int>{7, 8, 9}));
    kovtest::ExpectCompleteRun(out.Finish(), "Owned", 3);

    Transcript letters;
    {
        auto tracked = kovsys::track(std::string_view("xyz"), "Letters", kovsys::Show::Always);
        ASSERT_TRUE(Started(letters));
        EXPECT_EQ(Walk(tracked, letters, 3), (std::vector<char>{'x', 'y', 'z'}));
    }
    kovtest::ExpectCompleteRun(letters.Finish(), "Letters", 3);
}

// After a break the view's end finishes the bar; Delete completes the count,
// so the last line is the 100 % line.
TEST(Track, EarlyBreak) {
    const std::vector<int> numbers{1, 2, 3, 4, 5};
    Transcript out;
    {
        auto tracked = kovsys::track(numbers, "Break", kovsys::Show::Always);
        ASSERT_TRUE(Started(out));
        EXPECT_EQ(Walk(tracked, out, 5, 2), (std::vector<int>{1, 2}));
        ASSERT_TRUE(ShowsCount(out, 5, 2));
        const auto run = kovtest::ParseConsoleRun(out.Text());
        EXPECT_FALSE(run.endsWithLineFeed) << "still running while the view lives";
        for (std::uint32_t count : kovtest::FrameCounts(run, 5)) EXPECT_LE(count, 2u);
    }
    kovtest::ExpectCompleteRun(out.Finish(), "Break", 5);
}

TEST(Track, EmptyRangeFinishesAtOnce) {
    const std::vector<int> none;
    Transcript out;
    auto tracked = kovsys::track(none, "Nothing", kovsys::Show::Always);
    ASSERT_TRUE(Started(out));
    for (int n : tracked) ADD_FAILURE() << n;
    const auto run = kovtest::ParseConsoleRun(out.Text());
    EXPECT_TRUE(run.endsWithLineFeed);
    EXPECT_EQ(run.frames.back(), kovtest::GoldenFrame(0, 0));
}

#if KOVSYS_HAS_RANGES
static_assert(std::ranges::view<decltype(kovsys::track(std::declval<std::vector<int>&>(), ""))>);
static_assert(std::ranges::input_range<decltype(kovsys::track(std::declval<std::vector<int>&>(), ""))>);

TEST(TrackViews, PipelinesAfterTrack) {
    const std::vector<int> numbers{1, 2, 3, 4};
    Transcript out;
    {
        auto doubled = kovsys::track(numbers, "Doubled", kovsys::Show::Always) | std::views::transform([](int n) { return 2 * n; });
        ASSERT_TRUE(Started(out));
        EXPECT_EQ(Walk(doubled, out, 4), (std::vector<int>{2, 4, 6, 8}));
        kovtest::ExpectCompleteRun(out.Text(), "Doubled", 4);
    }

    // take stops before the tracked end: the view's end finishes the bar.
    Transcript taken;
    {
        auto firstTwo = kovsys::track(numbers, "Taken", kovsys::Show::Always) | std::views::take(2);
        ASSERT_TRUE(Started(taken));
        EXPECT_EQ(Walk(firstTwo, taken, 4), (std::vector<int>{1, 2}));
        EXPECT_FALSE(kovtest::ParseConsoleRun(taken.Text()).endsWithLineFeed);
    }
    kovtest::ExpectCompleteRun(taken.Finish(), "Taken", 4);
}

TEST(TrackViews, ViewsBeforeTrack) {
    const std::vector<int> numbers{1, 2, 3, 4, 5, 6};
    Transcript out;
    {
        auto odd = kovsys::track(numbers | std::views::filter([](int n) { return n % 2 == 1; }), "Odd", 3, kovsys::Show::Always);
        ASSERT_TRUE(Started(out));
        EXPECT_EQ(Walk(odd, out, 3), (std::vector<int>{1, 3, 5}));
    }
    kovtest::ExpectCompleteRun(out.Finish(), "Odd", 3);

    Transcript iota;
    {
        auto counted = kovsys::track(std::views::iota(0u, 3u), "Iota", kovsys::Show::Always);  // sized
        ASSERT_TRUE(Started(iota));
        EXPECT_EQ(Walk(counted, iota, 3), (std::vector<unsigned>{0, 1, 2}));
    }
    kovtest::ExpectCompleteRun(iota.Finish(), "Iota", 3);
}

TEST(TrackViews, InputOnlyRange) {
    std::istringstream words("alpha beta gamma");
    Transcript out;
    {
        auto tracked = kovsys::track(std::views::istream<std::string>(words), "Words", 3, kovsys::Show::Always);
        ASSERT_TRUE(Started(out));
        EXPECT_EQ(Walk(tracked, out, 3), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    }
    kovtest::ExpectCompleteRun(out.Finish(), "Words", 3);
}

// A size above 32 bits saturates the total.
TEST(TrackViews, HugeSizeSaturates) {
    Transcript out;
    {
        auto tracked = kovsys::track(std::views::iota(std::uint64_t{0}, std::uint64_t{5000000000}), "Huge", kovsys::Show::Always);
        ASSERT_TRUE(Started(out));
        EXPECT_EQ(Walk(tracked, out, 4294967295u, 2).size(), 2u);
    }
    kovtest::ExpectCompleteRun(out.Finish(), "Huge", 4294967295u);
}
#endif

}  // namespace
