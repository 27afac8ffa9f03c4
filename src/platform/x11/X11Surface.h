// SPDX-License-Identifier: MIT
// The dialog host's surface on X11: a real window on $DISPLAY that shows what
// the host's model holds (X11Window.cpp), drawn by the painter
// (platform/paint/Painter.h). All its calls come from the window's thread.
#pragma once

#include "platform/dialoghost/Surface.h"

#include <memory>

namespace kov::x11 {

// The product's surface: text through Xft when it loads, else a core font.
// Null with no DISPLAY, no X server there, or no libX11.
std::unique_ptr<dialoghost::Surface> OpenSurface(const dialoghost::SurfaceWindow& window) noexcept;
// The same with a core X font, whatever Xft could do.
std::unique_ptr<dialoghost::Surface> OpenSurfaceWithCoreFont(const dialoghost::SurfaceWindow& window) noexcept;

}  // namespace kov::x11
