// SPDX-License-Identifier: MIT
// DISPLAY as libxcb reads it: [protocol/][host]:number[.screen], where the
// protocol is unix, tcp, inet or inet6, a host of "unix" (or none with the
// unix protocol) is the local socket, and an IPv6 host may stand in
// brackets. The local socket is the abstract one first, then
// /tmp/.X11-unix/X<number>; a name with neither protocol nor host falls back
// to TCP on localhost.
#pragma once

#include <cstddef>

namespace kov::x11 {

enum class DisplayTransport {
    Local,          // the local socket only
    LocalThenTcp,   // the local socket, then localhost over TCP
    Tcp,            // TCP to the host
};

struct DisplayName {
    DisplayTransport transport = DisplayTransport::Local;
    char host[256] = {};  // for TCP: without brackets; empty for localhost
    bool ipv6Only = false;  // the host was in brackets
    unsigned number = 0;
    unsigned screen = 0;
};

// False for a name libxcb couldn't connect with either.
bool ParseDisplayName(const char* name, DisplayName& out) noexcept;

}  // namespace kov::x11
