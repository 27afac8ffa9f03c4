// UTF-16 to UTF-8, with U+FFFD for lone surrogates.
#pragma once

#include "KOVSysProgressHandler.h"

#include <cstddef>

namespace kov {

// Bytes needed for any n units: a unit takes at most 3 bytes (a pair takes 4 for 2).
constexpr std::size_t Utf8Capacity(std::size_t units) noexcept { return units * 3 + 1; }

// Converts n units; writes a terminating zero and returns the byte count.
// out must hold Utf8Capacity(n) bytes.
std::size_t Utf16ToUtf8(const KOVSysWideChar* text, std::size_t n, char* out) noexcept;

}  // namespace kov
