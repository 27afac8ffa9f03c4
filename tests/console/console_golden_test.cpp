// SPDX-License-Identifier: MIT
// The bar's lines against the recorded ones in golden/frames.txt.
// KOVSYS_REGENERATE_GOLDEN=1 rewrites the file from the formatter instead;
// review its diff before committing it.
#include "console/ConsoleDisplay.h"

#include "support/GoldenFrames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The totals the tests' runs use, and how far past each the counts go.
struct Span {
    std::uint32_t total, last;
};
constexpr Span kSpans[] = {
    {0, 3},   {1, 3},     {2, 5},       {3, 7},
    {4, 9},   {5, 11},    {10, 21},     {100, 100},
    {4000, 4000}, {4000000000u, 4000000000u}, {4294967295u, 4294967295u},
};

// Spans this long are walked count by count; longer ones are cut where the
// line changes, found by halving (the percent and the bar never go back as
// the count grows).
constexpr std::uint64_t kWalked = 100000;

// The line after its "\r", the count replaced by {current}.
std::string Template(std::uint32_t current, std::uint32_t total) {
    char line[kov::kConsoleLineCapacity];
    const std::size_t n = kov::FormatConsoleBar(line, current, total, kov::kConsoleBarWidth);
    std::string text(line + 1, n - 1);
    const std::string count = std::to_string(current) + ")";
    if (text.size() >= count.size() && text.compare(text.size() - count.size(), count.size(), count) == 0) {
        text.replace(text.size() - count.size(), count.size(), "{current})");
    }
    return text;
}

std::string MakeTable() {
    std::ostringstream out;
    out << "# SPDX-License-Identifier: MIT\n"
           "# The console bar's line for each count of a few totals (width 50, no\n"
           "# terminal), as tests/console/console_golden_test.cpp makes it.\n"
           "# total first last<TAB>the line after its \"\\r\", {current} for the count\n"
           "# Rewrite: KOVSYS_REGENERATE_GOLDEN=1 build/linux/bin/kovsys_unit_tests"
           " --gtest_filter='GoldenFrames.*'\n";
    for (const Span& span : kSpans) {
        std::uint64_t first = 0;
        while (first <= span.last) {
            const std::string line = Template(static_cast<std::uint32_t>(first), span.total);
            std::uint64_t last = first;
            if (span.last - first < kWalked) {
                while (last < span.last && Template(static_cast<std::uint32_t>(last + 1), span.total) == line) ++last;
            } else {
                std::uint64_t high = span.last;  // the answer is in last..high
                while (last < high) {
                    const std::uint64_t middle = last + (high - last + 1) / 2;
                    if (Template(static_cast<std::uint32_t>(middle), span.total) == line) {
                        last = middle;
                    } else {
                        high = middle - 1;
                    }
                }
            }
            out << span.total << ' ' << first << ' ' << last << '\t' << line << '\n';
            first = last + 1;
        }
    }
    return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(GoldenFrames, TheFormatterMakesTheRecordedLinesByteForByte) {
    const std::string made = MakeTable();
    if (std::getenv("KOVSYS_REGENERATE_GOLDEN") != nullptr) {
        std::FILE* file = std::fopen(KOVSYS_GOLDEN_FRAMES_FILE, "wb");
        ASSERT_NE(file, nullptr) << KOVSYS_GOLDEN_FRAMES_FILE;
        EXPECT_EQ(std::fwrite(made.data(), 1, made.size(), file), made.size());
        EXPECT_EQ(std::fclose(file), 0);
        GTEST_SKIP() << "rewrote " << KOVSYS_GOLDEN_FRAMES_FILE << "; rebuild to test against it";
    }
    const std::vector<std::string> want = Lines(kovtest::GoldenFramesText());
    const std::vector<std::string> got = Lines(made);
    ASSERT_FALSE(want.empty());
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1 << " of the golden file";
    }
    EXPECT_EQ(got.size(), want.size());
}

// The lookup the other tests use: the placeholder filled in, and a count
// the file lacks never matching a frame.
TEST(GoldenFrames, LookUpFillsInTheCountAndMissesLoudly) {
    EXPECT_EQ(kovtest::GoldenFrame(0, 100),
              "\r  0 % [=                                                 ] (100/0)");
    EXPECT_EQ(kovtest::GoldenFrame(4000, 4000),
              "\r100 % [===================================================] (4000/4000)");
    EXPECT_EQ(kovtest::GoldenFrame(3000000000u, 4000000000u).substr(0, 10), "\r 75 % [==");
    const std::string seven = kovtest::GoldenFrame(7, 100);
    EXPECT_EQ(seven.substr(seven.size() - 8), " (100/7)");
    EXPECT_EQ(kovtest::GoldenFrame(101, 100).rfind("<no golden frame", 0), 0u);
}

}  // namespace
