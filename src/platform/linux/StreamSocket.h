// SPDX-License-Identifier: MIT
// A window system's connection as a descriptor of the library's own: made
// above descriptor 2, close-on-exec and non-blocking, in the handler's cut
// from right after socket() until it is closed, and connected, read and
// written only within a deadline, until the handler's Delete (a descriptor
// that is readable once the wait must end), or until the cut. Nothing here
// knows which window system it speaks to.
#pragma once

#include "platform/ConnectionCut.h"
#include "platform/posix/UniqueDescriptor.h"

#include <signal.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace kov {

struct WaitLimits {
    std::uint64_t deadlineNs = 0;  // on the monotonic clock
    int stop = -1;                 // readable once the wait must end; -1 for none
    ConnectionCut* cut = nullptr;  // where the connection goes; null for none
};

// The same span for each wait in turn, from its start, so that local work
// between waits (a font opened, a layout) is never charged to the server.
struct WaitBound {
    int milliseconds = 0;
    int stop = -1;
    ConnectionCut* cut = nullptr;
    WaitLimits Start() const noexcept;
};

// What ended a wait.
enum class Readiness { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` has one of `events` (POLLIN, POLLOUT) or an error or
// hang-up, within the limits.
Readiness WaitReady(int fd, short events, const WaitLimits& limits) noexcept;

// Sleeps that many milliseconds, or less: Ready after them, else what ended
// the pause first.
Readiness Pause(int milliseconds, const WaitLimits& limits) noexcept;

// The limits' deadline that many milliseconds from now.
WaitLimits Within(int milliseconds, int stop, ConnectionCut* cut) noexcept;

class StreamSocket {
public:
    StreamSocket() noexcept = default;
    ~StreamSocket() { Close(); }
    StreamSocket(StreamSocket&& other) noexcept;
    StreamSocket& operator=(StreamSocket&& other) noexcept;
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    // A new stream socket of the family, already in the limits' cut; false
    // (errno set) when it can't be had or the cut has come.
    bool Open(int family, const WaitLimits& limits) noexcept;
    // Connects, within the limits. False with errno: ETIMEDOUT, ECANCELED
    // (stopped, or cut), or connect's own (ECONNREFUSED, ENOENT, ...).
    bool Connect(const sockaddr* address, socklen_t length, const WaitLimits& limits) noexcept;
    // Open and Connect.
    bool ConnectTo(const sockaddr* address, socklen_t length, const WaitLimits& limits) noexcept;
    // Takes a descriptor made otherwise (one end of a socket pair): moved
    // above 2 and made non-blocking, then put in the cut as Open does.
    bool Adopt(int fd, const WaitLimits& limits) noexcept;

    // Exactly n bytes, within the limits; false on a drop or a wait that ended.
    bool Send(const void* bytes, std::size_t n, const WaitLimits& limits) noexcept;
    bool Receive(void* bytes, std::size_t n, const WaitLimits& limits) noexcept;

    int get() const noexcept { return fd_.get(); }
    bool valid() const noexcept { return fd_.valid(); }
    // Out of the cut, then closed; errno is kept.
    void Close() noexcept;

private:
    UniqueDescriptor fd_;
    ConnectionCut* cut_ = nullptr;
};

// While it lives, a write that a library (libxcb) makes on this thread to a
// connection that has gone fails with EPIPE instead of ending the process
// through SIGPIPE. The library's own threads block it anyway; this is for a
// window run on a thread of the host's. Made and destroyed on one thread.
class QuietBrokenPipes {
public:
    QuietBrokenPipes() noexcept;
    ~QuietBrokenPipes();
    QuietBrokenPipes(const QuietBrokenPipes&) = delete;
    QuietBrokenPipes& operator=(const QuietBrokenPipes&) = delete;

private:
    sigset_t previous_;
};

}  // namespace kov
