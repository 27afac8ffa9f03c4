// SPDX-License-Identifier: MIT
// A host's stream addresses within a wait's limits. A numeric address is
// read at once; a name is resolved on a thread of its own, so that a name
// server that never answers holds nobody: the caller gives up at its
// deadline, and the thread frees what it holds when it returns.
#pragma once

#include "platform/linux/StreamSocket.h"

#include <sys/socket.h>

#include <cstddef>

namespace kov {

struct StreamAddress {
    sockaddr_storage address;
    socklen_t length;
};

// Up to `most` addresses of host:port (port as digits) in the resolver's
// order; `family` AF_UNSPEC, AF_INET or AF_INET6. 0 when there are none
// (errno EHOSTUNREACH), or none came within the limits (ETIMEDOUT, ECANCELED).
std::size_t ResolveStream(const char* host, const char* port, int family, const WaitLimits& limits,
                          StreamAddress* out, std::size_t most) noexcept;

}  // namespace kov
