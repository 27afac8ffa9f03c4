// SPDX-License-Identifier: MIT
#include "platform/x11/XConnection.h"

#include "platform/Environment.h"
#include "platform/linux/ResolveStream.h"
#include "platform/posix/LowDescriptors.h"
#include "platform/posix/UniqueDescriptor.h"
#include "platform/x11/Xauthority.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kov::x11 {

namespace {

// Xvfb drops a connection now and then that comes right after another one
// closed; a few tries a little apart get through.
constexpr int kAttempts = 4;
constexpr int kRetryPauseMs = 10;
constexpr unsigned kTcpPortBase = 6000;
constexpr std::size_t kMostAddresses = 8;
// As libxcb asks of a local socket, for large images.
constexpr int kLeastSendBuffer = 64 * 1024;
constexpr std::size_t kHandOverStack = 64 * 1024;

bool Stopping(int error) noexcept { return error == ETIMEDOUT || error == ECANCELED; }

ConnectResult Unreached(int error) noexcept {
    return Stopping(error) ? ConnectResult::Stopped : error == EMFILE || error == ENFILE || error == ENOMEM
                                                          ? ConnectResult::Failed
                                                          : ConnectResult::NoServer;
}

bool ConnectUnix(const char* path, bool abstract, const WaitLimits& limits, StreamSocket& out) noexcept {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t n = std::strlen(path);
    if (n + 2 > sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path, n);
    const auto length = static_cast<socklen_t>(abstract ? offsetof(sockaddr_un, sun_path) + 1 + n : sizeof address);
    if (!out.ConnectTo(reinterpret_cast<const sockaddr*>(&address), length, limits)) return false;
    int size = 0;
    socklen_t sizeLength = sizeof size;
    if (getsockopt(out.get(), SOL_SOCKET, SO_SNDBUF, &size, &sizeLength) == 0 && size < kLeastSendBuffer) {
        size = kLeastSendBuffer;
        setsockopt(out.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    return true;
}

bool ConnectTcp(const char* host, bool ipv6Only, unsigned number, const WaitLimits& limits,
                StreamSocket& out) noexcept {
    char port[8];
    std::snprintf(port, sizeof port, "%u", kTcpPortBase + number);
    StreamAddress addresses[kMostAddresses];
    const std::size_t n =
        ResolveStream(host, port, ipv6Only ? AF_INET6 : AF_UNSPEC, limits, addresses, kMostAddresses);
    for (std::size_t i = 0; i < n; ++i) {
        if (out.ConnectTo(reinterpret_cast<const sockaddr*>(&addresses[i].address), addresses[i].length, limits)) {
            const int on = 1;
            setsockopt(out.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(out.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            return true;
        }
        if (Stopping(errno)) return false;
    }
    return false;
}

// The socket as libxcb would find it: for the local socket the abstract
// name first, then the file; failing both, with no host named, TCP.
bool Reach(const DisplayName& name, const WaitLimits& limits, StreamSocket& out) noexcept {
    if (name.transport == DisplayTransport::Tcp) return ConnectTcp(name.host, name.ipv6Only, name.number, limits, out);
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%u", name.number);
    if (ConnectUnix(path, true, limits, out)) return true;
    if (errno != ENOENT && errno != ECONNREFUSED) return false;
    if (ConnectUnix(path, false, limits, out)) return true;
    if (name.transport != DisplayTransport::LocalThenTcp || Stopping(errno)) return false;
    // localhost, as libxcb falls back to it, without asking a resolver.
    return ConnectTcp("127.0.0.1", false, name.number, limits, out) ||
           (!Stopping(errno) && ConnectTcp("::1", false, name.number, limits, out));
}

struct SetupReply {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t n = 0;
};

// Our setup request, in this machine's byte order as libxcb speaks it
// later, and the server's whole reply; nothing waits past the limits.
ConnectResult Exchange(StreamSocket& socket, const AuthCookie& cookie, const WaitLimits& limits,
                       SetupReply& out) noexcept {
    constexpr std::size_t kNameLength = sizeof kMitMagicCookie - 1;
    unsigned char request[12 + Padded(kNameLength) + Padded(sizeof cookie.data)] = {};
    request[0] = std::endian::native == std::endian::little ? 'l' : 'B';
    const std::uint16_t major = 11;
    const auto nameLength = static_cast<std::uint16_t>(cookie.length > 0 ? kNameLength : 0);
    const auto dataLength = static_cast<std::uint16_t>(cookie.length);
    std::memcpy(request + 2, &major, 2);
    std::memcpy(request + 6, &nameLength, 2);
    std::memcpy(request + 8, &dataLength, 2);
    std::size_t size = 12;
    if (cookie.length > 0) {
        std::memcpy(request + size, kMitMagicCookie, kNameLength);
        size += Padded(kNameLength);
        std::memcpy(request + size, cookie.data, cookie.length);
        size += Padded(cookie.length);
    }
    if (!socket.Send(request, size, limits)) return Stopping(errno) ? ConnectResult::Stopped : ConnectResult::Dropped;

    std::uint8_t header[8];
    if (!socket.Receive(header, 1, limits) || !socket.Receive(header + 1, 7, limits)) {
        return Stopping(errno) ? ConnectResult::Stopped : ConnectResult::Dropped;
    }
    std::size_t bytes = 0;
    switch (SetupHeader(header, bytes)) {
    case SetupStatus::Refused:
        // Whatever reason follows is not read: its length may be a lie.
        return ConnectResult::Refused;
    case SetupStatus::Garbled:
        return ConnectResult::Garbled;
    case SetupStatus::Accepted:
        break;
    }
    out.bytes.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!out.bytes) return ConnectResult::Failed;
    std::memcpy(out.bytes.get(), header, sizeof header);
    if (!socket.Receive(out.bytes.get() + 8, bytes - 8, limits)) {
        return Stopping(errno) ? ConnectResult::Stopped : ConnectResult::Garbled;
    }
    out.n = bytes;
    return ConnectResult::Connected;
}

struct XcbStart {
    const Xcb* xcb;
    int fd;
    XcbConnection* connection = nullptr;
};

void* StartXcb(void* argument) {
    auto* start = static_cast<XcbStart*>(argument);
    start->connection = start->xcb->xcb_connect_to_fd(start->fd, nullptr);
    return nullptr;
}

}  // namespace

ConnectResult Connection::Open(const Xcb& xcb, const char* display, const Environment& environment,
                               const WaitLimits& limits) noexcept {
    if (c_ != nullptr) return ConnectResult::Connected;
    DisplayName name;
    if (!ParseDisplayName(display, name)) return ConnectResult::NoDisplay;
    x_ = &xcb;

    StreamSocket server;
    SetupReply setup;
    ConnectResult result = ConnectResult::Dropped;
    for (int attempt = 0; attempt < kAttempts && result == ConnectResult::Dropped; ++attempt) {
        if (attempt > 0 && Pause(kRetryPauseMs, limits) != Readiness::Ready) return ConnectResult::Stopped;
        if (!Reach(name, limits, server)) return Unreached(errno);
        PeerAddress peer;
        AuthCookie cookie;
        if (PeerOf(server.get(), name.number, peer)) ReadCookie(environment, peer, cookie);
        result = Exchange(server, cookie, limits, setup);
        if (result != ConnectResult::Connected) server.Close();
    }
    if (result != ConnectResult::Connected) return result;
    if (!ParseSetup(setup.bytes.get(), setup.n, name.screen, server_)) return ConnectResult::Garbled;
    return HandOver(server, setup.bytes.get(), setup.n, limits);
}

// libxcb writes its own setup request and then waits for the reply in a
// poll of its own. It is given one end of a socket pair, on a thread that
// does nothing else; this thread reads its request off the other end and
// answers with the reply it already has, within the limits. Then libxcb's
// descriptor is made the server's socket (dup3), and it has never waited on
// the server at all.
ConnectResult Connection::HandOver(StreamSocket& server, const std::uint8_t* reply, std::size_t n,
                                   const WaitLimits& limits) noexcept {
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return ConnectResult::Failed;
    // libxcb's end is ours until its thread has it.
    UniqueDescriptor given(AboveStandardDescriptors(pair[0]));
    StreamSocket ours;
    const bool adopted = ours.Adopt(pair[1], limits);  // ours either way
    if (!given.valid() || !adopted) return ConnectResult::Failed;
    const int theirs = given.get();
    XcbStart start{x_, theirs};
    pthread_t thread{};
    // No signal for the host reaches that thread; libxcb's write to a pair
    // we shut down must not end the process either.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        // It only writes 12 bytes and reads the reply.
        pthread_attr_setstacksize(&attributes, kHandOverStack);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        started = pthread_create(&thread, &attributes, &StartXcb, &start) == 0;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        pthread_attr_destroy(&attributes);
    }
    if (!started) return ConnectResult::Failed;
    given.release();
    // libxcb's request: 12 bytes, no authorisation; the server has ours.
    std::uint8_t request[12];
    const bool fed = ours.Receive(request, sizeof request, limits) && ours.Send(reply, n, limits);
    const int error = errno;
    // Either way its wait returns: with the reply, or with the pair shut.
    if (!fed) shutdown(ours.get(), SHUT_RDWR);
    pthread_join(thread, nullptr);
    ours.Close();
    XcbConnection* connection = start.connection;
    if (!fed || connection == nullptr || x_->xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) x_->xcb_disconnect(connection);
        return !fed && Stopping(error) ? ConnectResult::Stopped : ConnectResult::Failed;
    }
    // In the cut before it becomes the server's socket; the cut may have
    // come meanwhile.
    const bool cuttable = limits.cut == nullptr || limits.cut->Add(theirs);
    if (!cuttable || dup3(server.get(), theirs, O_CLOEXEC) != theirs) {
        if (limits.cut != nullptr) limits.cut->Remove(theirs);
        x_->xcb_disconnect(connection);
        return cuttable ? ConnectResult::Failed : ConnectResult::Stopped;
    }
    server.Close();
    c_ = connection;
    fd_ = theirs;
    cut_ = limits.cut;
    return ConnectResult::Connected;
}

Connection::~Connection() {
    if (c_ == nullptr) return;
    if (cut_ != nullptr) cut_->Remove(fd_);
    x_->xcb_disconnect(c_);  // shuts the socket down and closes it; no round trip
}

bool Connection::Await(PendingReply* replies, std::size_t n, const WaitBound& bound) noexcept {
    if (c_ == nullptr) return false;
    const WaitLimits limits = bound.Start();
    // A server that stops reading holds this flush until the cut.
    x_->xcb_flush(c_);
    for (;;) {
        bool all = true, found = false;
        for (std::size_t i = 0; i < n; ++i) {
            PendingReply& r = replies[i];
            if (r.done) continue;
            void* reply = nullptr;
            GenericError* error = nullptr;
            if (x_->xcb_poll_for_reply(c_, r.cookie.sequence, &reply, &error) != 0) {
                r.reply.reset(reply);
                r.error.reset(error);
                r.done = found = true;
            } else {
                all = false;
            }
        }
        if (Lost()) return false;
        if (all) return true;
        // A poll for a later reply reads the socket, and may bring in the
        // replies polled for before it: those are asked for again before
        // the socket is waited on, since nothing more may come for them.
        if (found) continue;
        if (WaitReady(fd_, POLLIN, limits) != Readiness::Ready) return false;
    }
}

}  // namespace kov::x11
