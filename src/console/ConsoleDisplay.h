// SPDX-License-Identifier: MIT
// The text bar on standard output.
#pragma once

#include "console/TerminalProgress.h"
#include "handler/ProgressHandler.h"
#include "platform/ConsoleOutput.h"
#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kov {

// Process-wide, and touched only by the handler that has claimed the console.
struct ConsoleDisplay {
    ConsoleStream out;        // the bar's own descriptor, from the first pass to the last
    std::uint32_t total = 0;  // copied on the first running pass
    bool failed = false;      // a write failed: this handler writes no more
    bool titleDue = false;    // the title line couldn't go yet
};

inline constexpr int kConsoleBarWidth = 50;

// The narrowest bar drawn on a narrow terminal; below it the line is cut.
inline constexpr int kConsoleNarrowestBar = 10;

// Longest "=" run drawn: twice the width and the one extra, so a count far
// above the total can't flood the stream.
constexpr int ConsoleBarLimit(int width) noexcept { return 2 * width + 1; }

// "\r", a percent of up to 10 digits, " % [", the longest run, "] (", two
// counts of up to 10 digits, "/", ")" and a terminating zero.
inline constexpr std::size_t kConsoleLineCapacity =
    1 + 10 + 4 + ConsoleBarLimit(kConsoleBarWidth) + 3 + 10 + 1 + 10 + 1 + 1;

// What a line may carry after it in the same write: the terminal's
// sequences, and the last line's line feed.
inline constexpr std::size_t kConsoleExtraCapacity = kTerminalProgressCapacity + 1;

// The percent a line shows for current of total.
int ConsolePercent(std::uint32_t current, std::uint32_t total) noexcept;

void ConsoleRenderer(std::int32_t state, std::uint32_t value, void* data) noexcept;

// Formats one bar line into out (kConsoleLineCapacity bytes) and returns its
// length. width is clamped to 1..kConsoleBarWidth. columns is the terminal's
// width, 0 for none: a line that doesn't fit in columns - 1 gets a narrower
// bar, or is cut, and is padded with blanks to columns - 1.
std::size_t FormatConsoleBar(char* out, std::uint32_t current, std::uint32_t total, int width,
                             int columns = 0) noexcept;

// A title line (cut at 511 units, controls shown as U+FFFD) in UTF-8 with
// its line feed, into out (kTitleLineCapacity bytes); its length.
inline constexpr std::size_t kTitleLineCapacity = Utf8Capacity(512);
std::size_t FormatTitleLine(const WideChar* title, char* out) noexcept;

// Writes one bar line, with `extra` bytes after it in the same write,
// waiting up to waitMs for the stream to take it.
ConsoleStream::Result DrawConsoleBar(ConsoleStream& stream, std::uint32_t current, std::uint32_t total, int width,
                                     int columns = 0, const char* extra = nullptr, std::size_t extraLength = 0,
                                     std::uint32_t waitMs = kFrameWaitMs) noexcept;

// Writes a title line: the console's wide output where there is one, else
// the line of FormatTitleLine.
ConsoleStream::Result WriteTitleLine(ConsoleStream& stream, const WideChar* title,
                                     std::uint32_t waitMs = kFrameWaitMs) noexcept;

}  // namespace kov
