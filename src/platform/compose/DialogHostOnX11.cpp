// SPDX-License-Identifier: MIT
// The Linux library's windows: the dialog host draws them on X11 (libxcb
// loaded at run time; without a display the modal call fails, as it must).
#include "platform/WindowSystem.h"
#include "platform/dialoghost/DialogHost.h"
#include "platform/paint/TextFace.h"
#include "platform/x11/X11Surface.h"

namespace kov::dialoghost {

SurfaceFactory PlatformSurfaces() noexcept { return &x11::OpenSurface; }

}  // namespace kov::dialoghost

namespace kov {

// fontconfig and FreeType start once here: fontconfig reads its
// configuration's variables as it starts (about 4 ms, once per process).
void PrepareWindowSystem(const Environment& environment) noexcept {
    if (x11::DisplayNamed(environment)) paint::PrepareFonts();
}

}  // namespace kov
