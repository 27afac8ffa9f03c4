// SPDX-License-Identifier: MIT
#include "platform/atspi/BusConnection.h"

#include "platform/linux/MonotonicClock.h"
#include "platform/posix/LowDescriptors.h"

#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kov::atspi {

namespace {

constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
// The longest answer to our authentication we wait for.
constexpr std::size_t kMaxAuthLine = 512;
// What one pump reads at most, so that a bus that floods can't hold the window.
constexpr std::size_t kReadPerPump = 64 * 1024;

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Key(const char* s, const char* end, const char* key) noexcept {
    const std::size_t n = std::strlen(key);
    return static_cast<std::size_t>(end - s) == n && std::memcmp(s, key, n) == 0;
}

// One `unix:key=value,...` entry; values may be %-escaped.
bool Entry(const char* s, const char* end, BusSocket& out) noexcept {
    if (end - s < 5 || std::memcmp(s, "unix:", 5) != 0) return false;
    s += 5;
    char name[sizeof out.address.sun_path];
    std::size_t length = 0;
    bool found = false, abstract = false;
    while (s < end) {
        const char* pair = s;
        while (s < end && *s != ',') ++s;
        const char* pairEnd = s;
        if (s < end) ++s;
        const char* eq = pair;
        while (eq < pairEnd && *eq != '=') ++eq;
        if (eq == pairEnd) return false;
        if (Key(pair, eq, "guid")) continue;
        // tmpdir, dir and runtime are for a bus that listens; anything else we don't know.
        if (!Key(pair, eq, "path") && !Key(pair, eq, "abstract")) return false;
        if (found) return false;
        found = true;
        abstract = Key(pair, eq, "abstract");
        for (const char* v = eq + 1; v < pairEnd; ++v) {
            char c = *v;
            if (c == '%') {
                if (pairEnd - v < 3 || HexDigit(v[1]) < 0 || HexDigit(v[2]) < 0) return false;
                c = static_cast<char>(HexDigit(v[1]) * 16 + HexDigit(v[2]));
                v += 2;
            }
            // The name, and for a path its NUL, fit (an abstract name follows a NUL).
            if (c == 0 || length + 1 >= sizeof name) return false;
            name[length++] = c;
        }
    }
    if (!found || length == 0) return false;
    out = BusSocket{};
    out.address.sun_family = AF_UNIX;
    char* path = out.address.sun_path;
    if (abstract) {
        std::memcpy(path + 1, name, length);
        out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    } else {
        std::memcpy(path, name, length);
        out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + 1);
    }
    return true;
}

}  // namespace

std::size_t LocalSockets(const char* address, BusSocket* out, std::size_t most) noexcept {
    if (address == nullptr) return 0;
    std::size_t count = 0;
    for (const char* at = address; *at != 0 && count < most;) {
        const char* end = std::strchr(at, ';');
        if (end == nullptr) end = at + std::strlen(at);
        if (Entry(at, end, out[count])) ++count;
        at = *end != 0 ? end + 1 : end;
    }
    return count;
}

// ---- connecting ---------------------------------------------------------------------

bool BusConnection::Open(const char* address, int epoll, ConnectionCut* cut) noexcept {
    Close();
    socketCount_ = LocalSockets(address, sockets_, kMostSockets);
    epoll_ = epoll;
    cut_ = cut;
    serial_ = 0;
    if (socketCount_ == 0) return false;
    TryFrom(0, MonotonicNs());
    return Active();
}

// Tries the sockets from `first` on, until one takes the connection or says
// it will. A socket whose queue is full (EAGAIN) is tried again later.
void BusConnection::TryFrom(std::size_t first, std::uint64_t nowNs) noexcept {
    bool busy = false;
    for (trying_ = first; trying_ < socketCount_; ++trying_) {
        fd_.reset(AboveStandardDescriptors(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
        if (!fd_.valid()) break;
        if (cut_ != nullptr && !cut_->Add(fd_.get())) {
            // The handler's Delete has come, or it has no room: no bus at all.
            cut_->Remove(fd_.get());
            fd_.reset();
            break;
        }
        const BusSocket& s = sockets_[trying_];
        const int result = connect(fd_.get(), reinterpret_cast<const sockaddr*>(&s.address), s.length);
        const int error = result == 0 ? 0 : errno;
        if (result == 0 || error == EINPROGRESS) {
            epoll_event e{};
            e.events = EPOLLIN | EPOLLOUT;
            e.data.fd = fd_.get();
            if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd_.get(), &e) != 0) {
                CloseSocket();
                break;
            }
            watching_ = e.events;
            state_ = State::Connecting;
            if (result == 0) Connected();
            return;
        }
        busy = busy || error == EAGAIN;
        CloseSocket();
    }
    if (busy && !fd_.valid() && !(cut_ != nullptr && cut_->IsCut())) {
        state_ = State::Waiting;
        retryAtNs_ = nowNs + kRetryNs;
        return;
    }
    Lose();
}

// The socket is connected: our side of the authentication goes first.
void BusConnection::Connected() noexcept {
    char uid[16];
    const int digits = std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
    char line[64] = "\0AUTH EXTERNAL ";
    std::size_t n = 15;
    for (int i = 0; i < digits; ++i) n += static_cast<std::size_t>(std::snprintf(line + n, 3, "%02x", uid[i]));
    std::memcpy(line + n, "\r\n", 2);
    n += 2;
    out_.Clear();
    outAt_ = 0;
    in_.Clear();
    inAt_ = 0;
    state_ = State::Authenticating;
    if (!out_.Append(line, n)) return Lose();
    Flush();
}

// The bus has let us in: BEGIN, and the Hello that every connection starts with.
void BusConnection::Authenticated() noexcept {
    state_ = State::Greeting;
    Writer hello;
    hello.MethodCall(kBusName, kBusPath, kBusName, "Hello");
    if (!out_.Append("BEGIN\r\n", 7) || !Send(hello, &helloSerial_)) return Lose();
}

void BusConnection::CloseSocket() noexcept {
    if (!fd_.valid()) return;
    // Out of the loop's epoll and the cut before the number can be reused.
    if (epoll_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd_.get(), nullptr);
    if (cut_ != nullptr) cut_->Remove(fd_.get());
    fd_.reset();
    watching_ = 0;
}

void BusConnection::Lose() noexcept {
    CloseSocket();
    state_ = State::Lost;
}

void BusConnection::Close() noexcept {
    CloseSocket();
    state_ = State::Closed;
    socketCount_ = 0;
    in_.Release();
    out_.Release();
    inAt_ = outAt_ = 0;
    uniqueName_[0] = 0;
    helloSerial_ = 0;
}

// ---- the loop's share ---------------------------------------------------------------

void BusConnection::Pump(std::uint32_t events, std::uint64_t nowNs) noexcept {
    switch (state_) {
    case State::Waiting:
        if (nowNs >= retryAtNs_) TryFrom(0, nowNs);
        return;
    case State::Connecting: {
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return Connected();
        CloseSocket();
        return TryFrom(trying_ + 1, nowNs);
    }
    case State::Authenticating:
    case State::Greeting:
    case State::Ready:
        if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0) Read();
        if (Active() && (events & EPOLLOUT) != 0) Flush();
        return;
    default: return;
    }
}

void BusConnection::Read() noexcept {
    // What Next has handed out goes, so that a message always fits.
    if (inAt_ != 0) {
        in_.DropFront(inAt_);
        inAt_ = 0;
    }
    std::size_t read = 0;
    while (read < kReadPerPump) {
        if (in_.Room() < 4096 && !in_.Reserve(4096) && in_.Room() == 0) break;
        const ssize_t n = recv(fd_.get(), in_.data() + in_.size(), in_.Room(), MSG_DONTWAIT);
        if (n > 0) {
            in_.Grew(static_cast<std::size_t>(n));
            read += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        return Lose();  // the bus hung up, or the handler's cut came
    }
    if (state_ != State::Authenticating) return;
    // "OK <the bus's GUID>"; anything else (REJECTED, ERROR, DATA) ends it.
    const std::uint8_t* s = in_.data();
    std::size_t end = 0;
    while (end + 1 < in_.size() && !(s[end] == '\r' && s[end + 1] == '\n')) ++end;
    if (end + 1 >= in_.size()) {
        if (in_.size() >= kMaxAuthLine) Lose();
        return;
    }
    bool ok = end == 35 && std::memcmp(s, "OK ", 3) == 0;
    for (std::size_t i = 3; ok && i < end; ++i) ok = HexDigit(static_cast<char>(s[i])) >= 0;
    if (!ok) return Lose();
    inAt_ = end + 2;
    Authenticated();
}

bool BusConnection::Next(Message& out) noexcept {
    while (state_ == State::Greeting || state_ == State::Ready) {
        const std::uint8_t* at = in_.data() + inAt_;
        const std::size_t have = in_.size() - inAt_;
        const std::size_t length = MessageLength(at, have);
        if (length == 0 || (length != kNotAMessage && length > have)) return false;
        if (length == kNotAMessage || !ParseMessage(at, length, out)) {
            Lose();
            return false;
        }
        inAt_ += length;
        if (state_ == State::Ready || out.replySerial != helloSerial_ ||
            (out.type != kMethodReturn && out.type != kError)) {
            return true;
        }
        // Hello's answer: the name the bus gives us.
        Reader r(out);
        WireText name;
        if (out.type == kError || !r.Text(name) || name.size == 0 || name.data[0] != ':' ||
            !ValidBusName(name.data, name.size)) {
            Lose();
            return false;
        }
        std::memcpy(uniqueName_, name.data, name.size + 1);
        state_ = State::Ready;
    }
    return false;
}

// ---- writing ------------------------------------------------------------------------

bool BusConnection::Send(Writer& message, std::uint32_t* serial) noexcept {
    if (state_ != State::Greeting && state_ != State::Ready) return false;
    if (outAt_ != 0) {
        out_.DropFront(outAt_);
        outAt_ = 0;
    }
    serial_ = serial_ == 0xFFFFFFFFu ? 1 : serial_ + 1;
    if (!message.Finish(serial_, out_)) {
        // A message the wire can't carry is ours to drop; one that doesn't fit
        // behind what the bus hasn't read means it has stopped reading.
        if (message.Ok()) Lose();
        return false;
    }
    if (serial != nullptr) *serial = serial_;
    return true;
}

void BusConnection::Flush() noexcept {
    if (!fd_.valid() || state_ == State::Connecting) return;
    while (outAt_ < out_.size()) {
        const ssize_t n = send(fd_.get(), out_.data() + outAt_, out_.size() - outAt_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outAt_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        return Lose();
    }
    if (outAt_ == out_.size()) {
        out_.Clear();
        outAt_ = 0;
    }
    Watch();
}

// Room for output is asked for only while output waits.
void BusConnection::Watch() noexcept {
    const std::uint32_t wanted = EPOLLIN | (outAt_ < out_.size() ? EPOLLOUT : 0u);
    if (!fd_.valid() || wanted == watching_) return;
    epoll_event e{};
    e.events = wanted;
    e.data.fd = fd_.get();
    if (epoll_ctl(epoll_, EPOLL_CTL_MOD, fd_.get(), &e) == 0) watching_ = wanted;
}

void BusConnection::FlushWithin(std::uint64_t untilNs) noexcept {
    for (;;) {
        Flush();
        if (!Active() || outAt_ >= out_.size()) return;
        const int left = MillisecondsUntil(untilNs);
        if (left == 0) return;
        pollfd p{fd_.get(), POLLOUT, 0};
        if (poll(&p, 1, left) <= 0) return;
    }
}

}  // namespace kov::atspi
