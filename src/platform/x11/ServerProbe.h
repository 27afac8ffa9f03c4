// SPDX-License-Identifier: MIT
// A first word with the X server on a socket of the library's own, before
// libX11 connects: a server that isn't there, never answers or drops the
// connection costs a bounded wait and nothing else, where libX11 would
// block for ever or end the process.
#pragma once

namespace kov::x11 {

enum class ProbeResult {
    Unknown,   // a display name this check can't follow; leave it to libX11
    NoServer,  // nothing listens there
    Silent,    // connected, and no answer within the bound
    Dropped,   // closed before it answered
    Accepted,  // it lets a client in without authorisation
    Refused,   // it wants authorisation (or said no for another reason)
};

ProbeResult ProbeServer(const char* displayName, int boundMs) noexcept;

}  // namespace kov::x11
