// SPDX-License-Identifier: MIT
#include "platform/x11/DesktopDpi.h"

#include "platform/paint/Painter.h"

#include <cstring>

namespace kov::x11 {

using paint::kDefaultDpi;

namespace {

constexpr int kLowestDpi = 48;
constexpr int kHighestDpi = 480;

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// A value as desktops write it, digits with perhaps a point and more digits,
// rounded half up; false for anything else or outside the sane range. Read
// here rather than by strtod, which follows the host's locale (a decimal
// comma) and which this thread mustn't read while the host may set it.
bool ReadDpi(const char* s, std::size_t n, int& dpi) noexcept {
    std::size_t i = n > 1 && s[0] == '+' ? 1 : 0;
    long whole = 0;
    std::size_t digits = 0;
    for (; i < n && IsDigit(s[i]); ++i, ++digits) {
        if (whole <= kHighestDpi) whole = whole * 10 + (s[i] - '0');
    }
    bool up = false, fraction = false;
    if (i < n && s[i] == '.') {
        for (std::size_t first = ++i; i < n && IsDigit(s[i]); ++i, ++digits) {
            if (i == first) up = s[i] >= '5';
            fraction = fraction || s[i] != '0';
        }
    }
    if (i != n || digits == 0) return false;
    if (whole < kLowestDpi || whole > kHighestDpi || (whole == kHighestDpi && fraction)) return false;
    dpi = static_cast<int>(whole) + (up ? 1 : 0);
    return true;
}

}  // namespace

int XftDpiFromResources(const char* resources, std::size_t length) noexcept {
    static constexpr char kName[] = "Xft.dpi";
    constexpr std::size_t kNameLength = sizeof kName - 1;
    int dpi = kDefaultDpi;
    std::size_t at = 0;
    while (at < length) {
        std::size_t end = at;
        while (end < length && resources[end] != '\n') ++end;
        std::size_t i = at;
        while (i < end && IsBlank(resources[i])) ++i;
        if (end - i > kNameLength && std::memcmp(resources + i, kName, kNameLength) == 0) {
            i += kNameLength;
            while (i < end && IsBlank(resources[i])) ++i;
            if (i < end && resources[i] == ':') {
                ++i;
                while (i < end && IsBlank(resources[i])) ++i;
                std::size_t n = 0;
                while (i + n < end && !IsBlank(resources[i + n]) && resources[i + n] != '\r') ++n;
                // As xrdb does, the last line of a name wins.
                if (!ReadDpi(resources + i, n, dpi)) dpi = kDefaultDpi;
            }
        }
        at = end + 1;
    }
    return dpi;
}

int DesktopDpi(const XcbReply<GetPropertyReply>& resources) noexcept {
    if (!resources || resources->type != kAtomString || resources->format != 8 || resources->bytes_after != 0) {
        return kDefaultDpi;
    }
    const std::size_t n = resources->value_len < resources.TailBytes() ? resources->value_len : resources.TailBytes();
    return XftDpiFromResources(reinterpret_cast<const char*>(resources.Tail()), n);
}

}  // namespace kov::x11
