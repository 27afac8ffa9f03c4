// SPDX-License-Identifier: MIT
// A connection to a D-Bus bus of the library's own: a local socket, connected
// without blocking, authenticated (SASL EXTERNAL), greeted with Hello, and
// then read and written only when the window's loop says it can be. Nothing
// here waits, but FlushWithin, for at most the time it is given.
#pragma once

#include "platform/ConnectionCut.h"
#include "platform/atspi/DBusWire.h"
#include "platform/posix/UniqueDescriptor.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>

namespace kov::atspi {

// One local socket that a bus address names.
struct BusSocket {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The unix: entries of a D-Bus address (`;`-separated), in order, at most
// `most` of them; entries of other transports (TCP, autolaunch, ...), which
// could block, are skipped, and so are those we can't read.
std::size_t LocalSockets(const char* address, BusSocket* out, std::size_t most) noexcept;

// What the bus may hold of ours that it hasn't read yet; a bus that lets more
// pile up has stopped reading, and is given up.
inline constexpr std::size_t kMaxOutput = 256 * 1024;
// A bus that can't take the connection yet (its queue is full) is tried again.
inline constexpr std::uint64_t kRetryNs = 100000000u;

class BusConnection {
public:
    BusConnection() noexcept = default;
    ~BusConnection() { Close(); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Starts on the address's first socket that takes the connection; the
    // socket is watched in `epoll`, and put in `cut` (null: none). False when
    // none of them can.
    bool Open(const char* address, int epoll, ConnectionCut* cut) noexcept;
    // Does what the socket is ready for: `events` are its own from the last
    // wait (epoll's), 0 when it wasn't ready.
    void Pump(std::uint32_t events, std::uint64_t nowNs) noexcept;
    // The next whole message read; it stays valid until the next call. False
    // when there is none yet, or when it was bad: then the connection is lost.
    bool Next(Message& out) noexcept;
    // Queues a message from the bus's Hello on; false when it can't be written
    // (then, if it's because the output is full, the connection is lost).
    bool Send(Writer& message, std::uint32_t* serial = nullptr) noexcept;
    // Writes what the socket takes now, and watches it for room for the rest.
    void Flush() noexcept;
    // Waits for room until untilNs at the latest, for what waits to go out.
    void FlushWithin(std::uint64_t untilNs) noexcept;
    void Close() noexcept;

    bool Active() const noexcept { return state_ != State::Closed && state_ != State::Lost; }
    bool Ready() const noexcept { return state_ == State::Ready; }
    int Descriptor() const noexcept { return fd_.get(); }
    // When it should be pumped again to try the bus once more; 0: no such time.
    std::uint64_t RetryAtNs() const noexcept { return state_ == State::Waiting ? retryAtNs_ : 0; }
    // The name the bus gave us, once Ready.
    const char* UniqueName() const noexcept { return uniqueName_; }

private:
    enum class State { Closed, Waiting, Connecting, Authenticating, Greeting, Ready, Lost };

    void TryFrom(std::size_t first, std::uint64_t nowNs) noexcept;
    void Connected() noexcept;
    void CloseSocket() noexcept;
    void Lose() noexcept;
    void Read() noexcept;
    void Authenticated() noexcept;
    void Watch() noexcept;

    static constexpr std::size_t kMostSockets = 8;
    BusSocket sockets_[kMostSockets];
    std::size_t socketCount_ = 0;
    std::size_t trying_ = 0;
    State state_ = State::Closed;
    UniqueDescriptor fd_;
    int epoll_ = -1;
    std::uint32_t watching_ = 0;  // the events asked of epoll for fd_
    ConnectionCut* cut_ = nullptr;
    std::uint64_t retryAtNs_ = 0;
    Bytes in_{kMaxMessage + 4096};
    std::size_t inAt_ = 0;    // the start of what Next hasn't handed out
    Bytes out_{kMaxOutput};
    std::size_t outAt_ = 0;   // the start of what hasn't been written
    std::uint32_t serial_ = 0;
    std::uint32_t helloSerial_ = 0;
    char uniqueName_[kMaxName + 1] = {};
};

}  // namespace kov::atspi
