// SPDX-License-Identifier: MIT
// The text bar on standard output.
#pragma once

#include "handler/ProgressHandler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kov {

// Process-wide, and touched only by the handler that has claimed the console.
struct ConsoleDisplay {
    std::FILE* stream = nullptr;  // null while idle
    std::uint32_t total = 0;      // copied on the first running pass
    bool failed = false;          // a write failed: this handler writes no more
    bool titleDue = false;        // the title line couldn't go yet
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

// A refusal that a later write may not meet: the stream is non-blocking and
// full, or a signal came.
bool WriteCanGoLater(int error) noexcept;

// How long the finishing pass waits for a stream that can't take its line
// yet, in tries of kFinalWriteWaitMs each.
inline constexpr int kFinalWriteTries = 10;
inline constexpr std::uint32_t kFinalWriteWaitMs = 100;

// The percent a line shows for current of total.
int ConsolePercent(std::uint32_t current, std::uint32_t total) noexcept;

void ConsoleRenderer(std::int32_t state, std::uint32_t value, void* data) noexcept;

// Formats one bar line into out (kConsoleLineCapacity bytes) and returns its
// length. width is clamped to 1..kConsoleBarWidth. columns is the terminal's
// width, 0 for none: a line that doesn't fit in columns - 1 gets a narrower
// bar, or is cut, and is padded with blanks to columns - 1.
std::size_t FormatConsoleBar(char* out, std::uint32_t current, std::uint32_t total, int width,
                             int columns = 0) noexcept;

// Writes and flushes one bar line, with `extra` bytes after it in the same
// write; false when the stream refused it, with errno saying why. Either way
// the stream's error flag is left as it was.
bool DrawConsoleBar(std::FILE* stream, std::uint32_t current, std::uint32_t total, int width,
                    int columns = 0, const char* extra = nullptr, std::size_t extraLength = 0) noexcept;

// Writes a title line (cut at 511 units, controls shown as U+FFFD): the
// console's wide output where there is one, else UTF-8. False when the
// stream refused it, as DrawConsoleBar.
bool WriteTitleLine(std::FILE* stream, const WideChar* title) noexcept;

}  // namespace kov
