// SPDX-License-Identifier: MIT
// The Linux library's windows: the dialog host draws them on X11 (libxcb
// loaded at run time; without a display the modal call fails, as it must).
#include "platform/WindowContext.h"
#include "platform/dialoghost/DialogHost.h"
#include "platform/x11/X11Surface.h"

namespace kov::dialoghost {

SurfaceFactory PlatformSurfaces() noexcept { return &x11::OpenSurface; }

}  // namespace kov::dialoghost

namespace kov {

void PrepareWindows() noexcept { x11::PrepareSurfaces(); }

}  // namespace kov
