// The text bar on standard output.
#pragma once

#include "handler/ProgressHandler.h"

#include <cstdint>
#include <cstdio>

namespace kov {

// Process-wide: one handler with the console display at a time.
struct ConsoleDisplay {
    std::FILE* stream = nullptr;  // null while idle
    std::uint32_t total = 0;      // copied on the first running pass
};

inline constexpr int kConsoleBarWidth = 50;

// Longest "=" run drawn: twice the width and the one extra, so a count far
// above the total can't flood the stream.
constexpr int ConsoleBarLimit(int width) noexcept { return 2 * width + 1; }

void ConsoleRenderer(std::int32_t state, std::uint32_t value, void* data) noexcept;
void DrawConsoleBar(std::FILE* stream, std::uint32_t current, std::uint32_t total, int width) noexcept;

// Writes a title line: the console's wide output where there is one, else UTF-8.
void WriteTitleLine(std::FILE* stream, const WideChar* title) noexcept;

}  // namespace kov
