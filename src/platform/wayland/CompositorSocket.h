// SPDX-License-Identifier: MIT
// Where the compositor listens, from the environment the host had at Create,
// and a connection to it that never waits past its deadline.
#pragma once

#include "platform/ConnectionCut.h"
#include "platform/Environment.h"

#include <sys/un.h>

#include <cstdint>

namespace kov::wayland {

// $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, an absolute WAYLAND_DISPLAY as it is,
// or $XDG_RUNTIME_DIR/wayland-0 when WAYLAND_DISPLAY is unset. False when
// there is none, or it doesn't fit a socket's address.
bool CompositorAddress(const Environment& environment, sockaddr_un& address) noexcept;

// True when a compositor may be there: WAYLAND_DISPLAY set, or the default
// socket's file exists. Nothing is loaded or connected to find out.
bool CompositorNamed(const Environment& environment) noexcept;

// A non-blocking, close-on-exec socket above descriptor 2, in the cut from
// the moment it exists, connected before the deadline (monotonic ns); -1
// with errno otherwise (then it is out of the cut and closed).
int ConnectBefore(const sockaddr_un& address, std::uint64_t deadlineNs, ConnectionCut* cut) noexcept;

// Milliseconds left until the deadline, rounded up; 0 once past.
int MillisecondsUntil(std::uint64_t deadlineNs) noexcept;

}  // namespace kov::wayland
