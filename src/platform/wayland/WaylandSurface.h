// SPDX-License-Identifier: MIT
// The dialog host's surface on Wayland: an xdg toplevel on the compositor the
// host's environment names, drawn by the painter onto the library's own
// pixels and handed over in shared-memory buffers (WaylandWindow.cpp). All
// its calls come from the window's thread.
#pragma once

#include "platform/dialoghost/Surface.h"

#include <cstdint>
#include <memory>

namespace kov::wayland {

// Only when the environment names a compositor (WAYLAND_DISPLAY, or the
// default socket in XDG_RUNTIME_DIR) is libwayland loaded. Null with no
// compositor named, none there within the bound, one without
// xdg_wm_base, no libwayland-client, or no face to draw the text in.
std::unique_ptr<dialoghost::Surface> OpenSurface(const dialoghost::SurfaceWindow& window) noexcept;

// What each commit of a window hands the compositor, for the tests: the
// buffer as attached, and how the window asked for it to be shown.
enum class Decoration { Server, Own };
struct Commit {
    const std::uint32_t* pixels;  // 0x00RRGGBB rows, `width` words each
    int width, height;            // the buffer's pixels
    int bufferScale;              // wl_surface.set_buffer_scale
    int scale120;                 // the scale the window is drawn at, in 120ths
    int logicalWidth, logicalHeight;
    int contentLeft, contentTop;  // where the template's window starts in the buffer
    Decoration decoration;
    bool active;
};
using CommitWatcher = void (*)(const Commit& commit) noexcept;
void WatchCommits(CommitWatcher watcher) noexcept;

}  // namespace kov::wayland
