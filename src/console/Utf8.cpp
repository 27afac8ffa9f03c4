/*
 * Makes UTF-16 titles fit to show and encodes UTF-16 as UTF-8, keeping no state between calls.
 * Both loops pair surrogates by the same rule and look ahead only while i + 1 < n, so a high half
 * at the very end counts as lone.
 */
#include "console/Utf8.h"

#include <cstdint>

namespace kov {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsHigh(std::uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(std::uint32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void PrintableUnits(const KOVSysWideChar* text, std::size_t n, KOVSysWideChar* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        // Through 16 bits first, so a signed unit type can't sign-extend and miss the range
        // checks.
        const std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        if (IsHigh(unit) && i + 1 < n && IsLow(static_cast<std::uint16_t>(text[i + 1]))) {
            out[i] = text[i];
            out[i + 1] = text[i + 1];
            ++i;
            continue;
        }
        const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
        const bool lone = IsHigh(unit) || IsLow(unit);
        // One unit in, one unit out: the length stays n.
        out[i] = control || lone ? static_cast<KOVSysWideChar>(kReplacement) : text[i];
    }
}

std::size_t Utf16ToUtf8(const KOVSysWideChar* text, std::size_t n, char* out) noexcept {
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        if (IsHigh(c) && i + 1 < n) {
            const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
            if (IsLow(low)) {
                // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // written below as F0 9F 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A joined pair is at least 0x10000 by now, so only a lone half still matches.
        if (IsHigh(c) || IsLow(c)) c = kReplacement;
        if (c < 0x80) {
            out[o++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[o++] = static_cast<char>(0xC0 | (c >> 6));
            out[o++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[o++] = static_cast<char>(0xE0 | (c >> 12));
            out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[o++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[o++] = static_cast<char>(0xF0 | (c >> 18));
            out[o++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[o++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Not counted in the result; n = 0 gives an empty string and 0.
    out[o] = '\0';
    return o;
}

}  // namespace kov
