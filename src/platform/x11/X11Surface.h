// The window host's surface on X11: a real window on $DISPLAY that shows what
// the message-loop model holds. All its calls come from the window's thread.
#pragma once

#include "platform/headless/Surface.h"

#include <memory>

namespace kov::x11 {

// The product's surface: text through Xft when it loads, else a core font.
// Null with no DISPLAY, no X server there, or no libX11.
std::unique_ptr<headless::Surface> OpenSurface(const headless::SurfaceWindow& window) noexcept;
// The same with a core X font, whatever Xft could do.
std::unique_ptr<headless::Surface> OpenSurfaceWithCoreFont(const headless::SurfaceWindow& window) noexcept;

// Windows' rounding of number * numerator / denominator, with which dialog
// units become pixels.
int MulDiv(int number, int numerator, int denominator) noexcept;

}  // namespace kov::x11
