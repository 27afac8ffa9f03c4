// SPDX-License-Identifier: MIT
// The resolution X11 desktops publish for their windows: Xft.dpi in the root
// window's RESOURCE_MANAGER (set by GNOME, KDE and xrdb on a scaled screen).
#pragma once

#include "platform/x11/XlibApi.h"

#include <cstddef>

namespace kov::x11 {

inline constexpr int kDefaultDpi = 96;

// Xft.dpi from the text of an X resource database; 96 when it is missing,
// unreadable, or outside 48..480.
int XftDpiFromResources(const char* resources, std::size_t length) noexcept;

// The same from the screen's root window.
int DesktopDpi(const Xlib& xlib, Display* display, XWindow root) noexcept;

// Pixels of `units` dialog units with a base unit of `base` pixels (per
// `perBase` units) measured at 96 dots per inch, laid out at `dpi`.
int ScaledUnits(int units, int base, int perBase, int dpi) noexcept;

}  // namespace kov::x11
