// SPDX-License-Identifier: MIT
#include "platform/Utf8.h"

namespace kov {

namespace {

// The code point at text[i], or U+FFFD for a lone surrogate; i moves past a pair.
std::uint32_t NextCodePoint(const KOVSysWideChar* text, std::size_t n, std::size_t& i) noexcept {
    // The cast through 16 bits keeps the unit within 0..0xFFFF, even if the character type is
    // signed.
    const std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
    if (IsHighSurrogate(unit) && i + 1 < n) {
        const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
        if (IsLowSurrogate(low)) {
            ++i;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The step above skips the low
            // half; the caller's loop then steps past the high one.
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacementCharacter : unit;
}

}  // namespace

// The lead byte's top bits tell the length, and each later byte carries six bits after 10. U+20AC
// takes three: 0x20AC >> 12 is 2, giving E2, then 82 and AC.
std::size_t EncodeUtf8(char32_t c, char* out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::size_t Utf16ToUtf8(const KOVSysWideChar* text, std::size_t n, char* out) noexcept {
    std::size_t o = 0;
    // A zero unit inside the text becomes a zero byte like any other, so the returned count is the
    // length to trust, not strlen.
    for (std::size_t i = 0; i < n; ++i) o += EncodeUtf8(NextCodePoint(text, n, i), out + o);
    out[o] = '\0';
    return o;
}

std::size_t CodePoints(const KOVSysWideChar* text, std::size_t n, char32_t* out) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) out[count++] = static_cast<char32_t>(NextCodePoint(text, n, i));
    return count;
}

}  // namespace kov
