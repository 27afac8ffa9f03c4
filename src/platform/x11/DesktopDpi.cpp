// SPDX-License-Identifier: MIT
#include "platform/x11/DesktopDpi.h"

#include "platform/paint/Painter.h"

#include <cstdlib>
#include <cstring>

namespace kov::x11 {

using paint::kDefaultDpi;

namespace {

constexpr int kLowestDpi = 48;
constexpr int kHighestDpi = 480;

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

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
                // The value alone, zero-terminated, for strtod.
                char value[32] = {};
                std::size_t n = 0;
                while (i < end && n + 1 < sizeof value && !IsBlank(resources[i]) && resources[i] != '\r') {
                    value[n++] = resources[i++];
                }
                char* stop = nullptr;
                const double read = n > 0 ? std::strtod(value, &stop) : 0.0;
                // NaN and infinities fail the range; no libm for rounding.
                const bool whole = n > 0 && stop == value + n;
                // As xrdb does, the last line of a name wins.
                dpi = whole && read >= kLowestDpi && read <= kHighestDpi ? static_cast<int>(read + 0.5) : kDefaultDpi;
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
