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
constexpr Atom kXaResourceManager = 23;
// A resource database bigger than this is not read for one value.
constexpr long kMostResourceWords = 64 * 1024;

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

int DesktopDpi(const Xlib& xlib, Display* display, XWindow root) noexcept {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (xlib.XGetWindowProperty(display, root, kXaResourceManager, 0, kMostResourceWords, 0, kXaString, &type,
                                &format, &items, &after, &data) != 0) {
        return kDefaultDpi;
    }
    int dpi = kDefaultDpi;
    if (data != nullptr && type == kXaString && format == 8) {
        dpi = XftDpiFromResources(reinterpret_cast<const char*>(data), items);
    }
    if (data != nullptr) xlib.XFree(data);
    return dpi;
}

}  // namespace kov::x11
