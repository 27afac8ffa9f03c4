// SPDX-License-Identifier: MIT
// The resolution X11 desktops publish for their windows: Xft.dpi in the root
// window's RESOURCE_MANAGER (set by GNOME, KDE and xrdb on a scaled screen).
#pragma once

#include "platform/x11/XlibApi.h"

#include <cstddef>

namespace kov::x11 {

// Xft.dpi from the text of an X resource database; 96 when it is missing,
// unreadable, or outside 48..480.
int XftDpiFromResources(const char* resources, std::size_t length) noexcept;

// The same from the screen's root window.
int DesktopDpi(const Xlib& xlib, Display* display, XWindow root) noexcept;

}  // namespace kov::x11
