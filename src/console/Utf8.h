// UTF-16 to UTF-8, and the title units the console may show.
#pragma once

#include "KOVSysProgressHandler.h"

#include <cstddef>

namespace kov {

// Bytes needed for any n units: a unit takes at most 3 bytes (a pair takes 4 for 2).
constexpr std::size_t Utf8Capacity(std::size_t units) noexcept { return units * 3 + 1; }

// Converts n units; writes a terminating zero and returns the byte count.
// out must hold Utf8Capacity(n) bytes.
std::size_t Utf16ToUtf8(const KOVSysWideChar* text, std::size_t n, char* out) noexcept;

// Copies n units into out (room for n), with U+FFFD for every control
// (U+0000 to U+001F, U+007F to U+009F) and every lone surrogate: a title
// holds host data such as file names, and must not move the cursor, end the
// line or reach the terminal as an escape sequence.
void PrintableUnits(const KOVSysWideChar* text, std::size_t n, KOVSysWideChar* out) noexcept;

}  // namespace kov
