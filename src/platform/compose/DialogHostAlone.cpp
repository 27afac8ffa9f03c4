// SPDX-License-Identifier: MIT
// The dialog host with no surface: windows live in its model alone and
// nothing is drawn, whatever DISPLAY says. What the tests that read the
// model link in place of the X11 composition.
#include "platform/WindowContext.h"
#include "platform/dialoghost/DialogHost.h"

namespace kov::dialoghost {

SurfaceFactory PlatformSurfaces() noexcept { return nullptr; }

}  // namespace kov::dialoghost

namespace kov {

void PrepareWindows() noexcept {}

}  // namespace kov
