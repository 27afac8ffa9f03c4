// SPDX-License-Identifier: MIT
#include "platform/linux/StreamSocket.h"

#include "platform/linux/MonotonicClock.h"
#include "platform/posix/LowDescriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

namespace kov {

namespace {

// A unix socket whose listener's queue is full refuses a non-blocking
// connect at once; it is asked again this often until the deadline.
constexpr int kFullQueueRetryMs = 5;

timespec Left(std::uint64_t deadlineNs) noexcept {
    const std::uint64_t now = MonotonicNs();
    return AsTimespec(deadlineNs > now ? deadlineNs - now : 0);
}

bool Failed(Readiness r) noexcept {
    errno = r == Readiness::TimedOut ? ETIMEDOUT : r == Readiness::Stopped ? ECANCELED : EIO;
    return false;
}

}  // namespace

Readiness Pause(int ms, const WaitLimits& limits) noexcept {
    pollfd p{limits.stop, POLLIN, 0};
    const std::uint64_t until = MonotonicNs() + static_cast<std::uint64_t>(ms) * 1000000u;
    const timespec t = Left(until < limits.deadlineNs ? until : limits.deadlineNs);
    if (ppoll(&p, limits.stop >= 0 ? 1 : 0, &t, nullptr) > 0) return Readiness::Stopped;
    return MonotonicNs() >= limits.deadlineNs ? Readiness::TimedOut : Readiness::Ready;
}

Readiness WaitReady(int fd, short events, const WaitLimits& limits) noexcept {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {limits.stop, POLLIN, 0}};
        const timespec t = Left(limits.deadlineNs);
        const int n = ppoll(p, limits.stop >= 0 ? 2 : 1, &t, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Readiness::Failed;
        if (n > 0 && limits.stop >= 0 && p[1].revents != 0) return Readiness::Stopped;
        if (n > 0 && p[0].revents != 0) return (p[0].revents & POLLNVAL) != 0 ? Readiness::Failed : Readiness::Ready;
        if (MonotonicNs() >= limits.deadlineNs) return Readiness::TimedOut;
    }
}

WaitLimits Within(int milliseconds, int stop, ConnectionCut* cut) noexcept {
    return {MonotonicNs() + static_cast<std::uint64_t>(milliseconds) * 1000000u, stop, cut};
}

WaitLimits WaitBound::Start() const noexcept { return Within(milliseconds, stop, cut); }

StreamSocket::StreamSocket(StreamSocket&& other) noexcept
    : fd_(std::move(other.fd_)), cut_(std::exchange(other.cut_, nullptr)) {}

StreamSocket& StreamSocket::operator=(StreamSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::move(other.fd_);
        cut_ = std::exchange(other.cut_, nullptr);
    }
    return *this;
}

bool StreamSocket::Open(int family, const WaitLimits& limits) noexcept {
    return Adopt(socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), limits);
}

bool StreamSocket::Adopt(int descriptor, const WaitLimits& limits) noexcept {
    Close();
    UniqueDescriptor fd(AboveStandardDescriptors(descriptor));
    if (!fd.valid()) return false;
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags == -1 || ((flags & O_NONBLOCK) == 0 && fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == -1)) return false;
    if (limits.cut != nullptr && !limits.cut->Add(fd.get())) {
        limits.cut->Remove(fd.get());  // a cut that came first has it in a slot
        errno = ECANCELED;
        return false;
    }
    fd_ = std::move(fd);
    cut_ = limits.cut;
    return true;
}

bool StreamSocket::Connect(const sockaddr* address, socklen_t length, const WaitLimits& limits) noexcept {
    for (;;) {
        if (connect(fd_.get(), address, length) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && address->sa_family == AF_UNIX) {
            const Readiness r = Pause(kFullQueueRetryMs, limits);
            if (r != Readiness::Ready) return Failed(r);
            continue;
        }
        if (errno != EINPROGRESS) return false;
        const Readiness r = WaitReady(fd_.get(), POLLOUT, limits);
        if (r != Readiness::Ready) return Failed(r);
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
        if (error == 0) return true;
        errno = error;
        return false;
    }
}

bool StreamSocket::ConnectTo(const sockaddr* address, socklen_t length, const WaitLimits& limits) noexcept {
    if (Open(address->sa_family, limits) && Connect(address, length, limits)) return true;
    Close();
    return false;
}

bool StreamSocket::Send(const void* bytes, std::size_t n, const WaitLimits& limits) noexcept {
    auto* at = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        const ssize_t sent = send(fd_.get(), at, n, MSG_NOSIGNAL);
        if (sent > 0) {
            at += sent;
            n -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN) return false;
        const Readiness r = WaitReady(fd_.get(), POLLOUT, limits);
        if (r != Readiness::Ready) return Failed(r);
    }
    return true;
}

bool StreamSocket::Receive(void* bytes, std::size_t n, const WaitLimits& limits) noexcept {
    auto* at = static_cast<unsigned char*>(bytes);
    while (n > 0) {
        const ssize_t got = recv(fd_.get(), at, n, 0);
        if (got > 0) {
            at += got;
            n -= static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) {
            errno = ECONNRESET;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        const Readiness r = WaitReady(fd_.get(), POLLIN, limits);
        if (r != Readiness::Ready) return Failed(r);
    }
    return true;
}

QuietBrokenPipes::QuietBrokenPipes() noexcept {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
}

QuietBrokenPipes::~QuietBrokenPipes() {
    if (sigismember(&previous_, SIGPIPE) == 1) return;
    // The signals our writes raised are taken before the thread sees them.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec none{};
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StreamSocket::Close() noexcept {
    if (!fd_.valid()) return;
    if (cut_ != nullptr) cut_->Remove(fd_.get());
    fd_.reset();
    cut_ = nullptr;
}

}  // namespace kov
