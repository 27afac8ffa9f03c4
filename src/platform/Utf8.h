// SPDX-License-Identifier: MIT
// UTF-16 text as UTF-8 bytes or as code points, with U+FFFD for lone
// surrogates. The console's title line and the X11 window's text both use
// it; it calls nothing, so any layer may include it.
#pragma once

#include "KOVSysProgressHandler.h"

#include <cstddef>
#include <cstdint>

namespace kov {

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsHighSurrogate(std::uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(std::uint32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Bytes needed for any n units: a unit takes at most 3 bytes (a pair takes 4 for 2).
constexpr std::size_t Utf8Capacity(std::size_t units) noexcept { return units * 3 + 1; }

// One code point's bytes (1 to 4, no terminating zero); returns their count.
std::size_t EncodeUtf8(char32_t c, char* out) noexcept;

// Converts n units; writes a terminating zero and returns the byte count.
// out must hold Utf8Capacity(n) bytes.
std::size_t Utf16ToUtf8(const KOVSysWideChar* text, std::size_t n, char* out) noexcept;

// Code points of n units; returns their count. out holds at least n entries.
std::size_t CodePoints(const KOVSysWideChar* text, std::size_t n, char32_t* out) noexcept;

}  // namespace kov
