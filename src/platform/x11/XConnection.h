// SPDX-License-Identifier: MIT
// The window's connection to the X server: a socket of the library's own,
// connected and set up by the library within a deadline, then handed to
// libxcb, which never sees the server until the setup reply is in. Used by
// one thread; an X error is a reply or an event of its own, and a lost
// connection is a state, never the end of the process.
#pragma once

#include "platform/linux/StreamSocket.h"
#include "platform/x11/DisplayName.h"
#include "platform/x11/ServerSetup.h"
#include "platform/x11/XcbApi.h"

#include <cstddef>

namespace kov {
class Environment;
}

namespace kov::x11 {

// A request's reply (or its error) once it has come.
struct PendingReply {
    Cookie cookie{};
    XcbReply<GenericReply> reply;
    XcbReply<GenericError> error;
    bool done = false;

    template <class T>
    XcbReply<T> Take() noexcept {
        return XcbReply<T>(reply.release());
    }
};

// How far a connection got; the tests tell the servers apart by it.
enum class ConnectResult {
    Connected,
    NoDisplay,  // no name, or one libxcb couldn't use either
    NoServer,   // nothing listens there
    Dropped,    // closed before it answered, every time
    Refused,    // Failed or Authenticate
    Garbled,    // an answer that isn't a sane setup for us
    Stopped,    // the deadline, the handler's Delete or its cut came first
    Failed,     // this process's resources
};

class Connection {
public:
    Connection() noexcept = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the display that `display` names, with the authorisation
    // the environment's Xauthority file holds for it, within the limits; the
    // socket is in the limits' cut until the connection closes.
    ConnectResult Open(const Xcb& xcb, const char* display, const Environment& environment,
                       const WaitLimits& limits) noexcept;

    const Xcb& x() const noexcept { return *x_; }
    XcbConnection* get() const noexcept { return c_; }
    const ServerInfo& server() const noexcept { return server_; }
    int Descriptor() const noexcept { return fd_; }
    bool Lost() const noexcept { return c_ == nullptr || x_->xcb_connection_has_error(c_) != 0; }

    // Flushes, then polls for each reply (or error) until all have come;
    // false when the connection is lost, or the bound (from now), Delete or
    // the cut end the wait first.
    bool Await(PendingReply* replies, std::size_t n, const WaitBound& bound) noexcept;

private:
    ConnectResult HandOver(StreamSocket& server, const std::uint8_t* reply, std::size_t n,
                           const WaitLimits& limits) noexcept;

    const Xcb* x_ = nullptr;
    XcbConnection* c_ = nullptr;
    int fd_ = -1;  // libxcb's, and the server's socket
    ConnectionCut* cut_ = nullptr;
    ServerInfo server_;
};

}  // namespace kov::x11
