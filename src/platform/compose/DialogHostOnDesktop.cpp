// SPDX-License-Identifier: MIT
// The Linux library's windows: on Wayland where the host's environment names
// a compositor that shows xdg toplevels, else on X11, as before. Each
// presenter reads the environment captured at Create, loads its window
// system's library only when it is named, and gives up within its bound.
#include "platform/WindowSystem.h"
#include "platform/dialoghost/DialogHost.h"
#include "platform/paint/TextFace.h"
#include "platform/wayland/CompositorSocket.h"
#include "platform/wayland/WaylandSurface.h"
#include "platform/x11/X11Surface.h"

namespace kov::dialoghost {

namespace {

std::unique_ptr<Surface> OpenOnDesktop(const SurfaceWindow& window) noexcept {
    if (std::unique_ptr<Surface> surface = wayland::OpenSurface(window)) return surface;
    return x11::OpenSurface(window);
}

}  // namespace

SurfaceFactory PlatformSurfaces() noexcept { return &OpenOnDesktop; }

}  // namespace kov::dialoghost

namespace kov {

// fontconfig and FreeType start once here: fontconfig reads its
// configuration's variables as it starts (about 4 ms, once per process).
void PrepareWindowSystem(const Environment& environment) noexcept {
    if (x11::DisplayNamed(environment) || wayland::CompositorNamed(environment)) paint::PrepareFonts();
}

}  // namespace kov
