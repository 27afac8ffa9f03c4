// SPDX-License-Identifier: MIT
// Checks of a console transcript shared by the wrapper's tests.
#pragma once

#include "Transcript.h"
#include "support/GoldenFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kovtest {

// The counts the frames show, in order; every frame must be the bar's line
// for its numbers, with the given total.
inline std::vector<std::uint32_t> FrameCounts(const ConsoleRun& run, std::uint32_t total) {
    std::vector<std::uint32_t> counts;
    for (const std::string& frame : run.frames) {
        std::uint32_t t = 0, c = 0;
        EXPECT_TRUE(FrameNumbers(frame, t, c)) << frame;
        EXPECT_EQ(t, total) << frame;
        EXPECT_EQ(frame, GoldenFrame(c, t));
        counts.push_back(c);
    }
    return counts;
}

// A whole run: the title line, frames whose counts never go back, the
// completed line last and a line feed after it, nothing more.
inline std::vector<std::uint32_t> ExpectCompleteRun(const std::string& text, const std::string& title,
                                                    std::uint32_t total) {
    const ConsoleRun run = ParseConsoleRun(text);
    EXPECT_TRUE(run.hasTitle);
    EXPECT_EQ(run.title, title);
    EXPECT_TRUE(run.endsWithLineFeed);
    EXPECT_EQ(run.rest, "");
    const std::vector<std::uint32_t> counts = FrameCounts(run, total);
    EXPECT_FALSE(counts.empty());
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LE(counts[i - 1], counts[i]) << "frame " << i;
    if (!counts.empty()) {
        EXPECT_EQ(counts.back(), total);
    }
    return counts;
}

// The title line, then the first frame of a running display.
inline ::testing::AssertionResult Started(const Transcript& out) {
    if (out.WaitFor("\r")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the worker drew nothing";
}

// Waits until the newest frame shows `count` of `total`. A frame that shows
// more ends the wait at once, and fails.
inline ::testing::AssertionResult ShowsCount(const Transcript& out, std::uint32_t total, std::uint32_t count) {
    std::uint32_t shown = 0;
    const bool reached = out.WaitUntil([&](const std::string& text) {
        const ConsoleRun run = ParseConsoleRun(text);
        std::uint32_t t = 0;
        // The newest frame may still be half written.
        for (auto it = run.frames.rbegin(); it != run.frames.rend(); ++it) {
            if (FrameNumbers(*it, t, shown)) return t == total && shown >= count;
        }
        return false;
    });
    if (reached && shown == count) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the bar shows " << shown << " of " << total << ", expected " << count;
}

}  // namespace kovtest
