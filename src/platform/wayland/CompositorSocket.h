// SPDX-License-Identifier: MIT
// Where the compositor listens, from the environment the host had at Create.
// The window connects to it on a stream socket of its own
// (platform/linux/StreamSocket.h).
#pragma once

#include "platform/Environment.h"

#include <sys/un.h>

namespace kov::wayland {

// $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, an absolute WAYLAND_DISPLAY as it is,
// or $XDG_RUNTIME_DIR/wayland-0 when WAYLAND_DISPLAY is unset. False when
// there is none, or it doesn't fit a socket's address.
bool CompositorAddress(const Environment& environment, sockaddr_un& address) noexcept;

// True when a compositor may be there: WAYLAND_DISPLAY set, or the default
// socket's file exists. Nothing is loaded or connected to find out.
bool CompositorNamed(const Environment& environment) noexcept;

}  // namespace kov::wayland
