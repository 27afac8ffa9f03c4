// SPDX-License-Identifier: MIT
// The resolution X11 desktops publish for their windows: Xft.dpi in the root
// window's RESOURCE_MANAGER (set by GNOME, KDE and xrdb on a scaled screen).
#pragma once

#include "platform/x11/XcbApi.h"

#include <cstddef>
#include <cstdint>

namespace kov::x11 {

// Xft.dpi from the text of an X resource database; 96 when it is missing,
// unreadable, or outside 48..480.
int XftDpiFromResources(const char* resources, std::size_t length) noexcept;

// How much of RESOURCE_MANAGER is asked for, in 4-byte units: a database
// larger than this is no desktop's, and is not read for one value.
inline constexpr std::uint32_t kMostResourceWords = 256 * 1024;

// The same from the reply to GetProperty(root, RESOURCE_MANAGER, STRING, 0,
// kMostResourceWords); 96 without one, or when the database is larger.
int DesktopDpi(const XcbReply<GetPropertyReply>& resources) noexcept;

}  // namespace kov::x11
