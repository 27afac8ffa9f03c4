// SPDX-License-Identifier: MIT
// The dialog host's surface on X11: a real window on $DISPLAY that shows what
// the host's model holds (X11Window.cpp), drawn by the painter
// (platform/paint/Painter.h). All its calls come from the window's thread.
#pragma once

#include "platform/dialoghost/Surface.h"

#include <memory>

namespace kov {
class Environment;
}

namespace kov::x11 {

// DISPLAY names a display; without one, libxcb isn't even loaded.
bool DisplayNamed(const Environment& environment) noexcept;

// The product's surface: the library's own pixels, with text in the system's
// face through FreeType and fontconfig when they load, else the server's core
// fonts. Null with no DISPLAY, no X server there (or none that answers in
// time), or no libxcb.
std::unique_ptr<dialoghost::Surface> OpenSurface(const dialoghost::SurfaceWindow& window) noexcept;

// The same with a core X font, whatever FreeType could do.
std::unique_ptr<dialoghost::Surface> OpenSurfaceWithCoreFont(const dialoghost::SurfaceWindow& window) noexcept;

}  // namespace kov::x11
