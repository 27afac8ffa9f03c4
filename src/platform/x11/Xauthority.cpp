// SPDX-License-Identifier: MIT
#include "platform/x11/Xauthority.h"

#include "platform/Environment.h"
#include "platform/posix/LowDescriptors.h"
#include "platform/posix/UniqueDescriptor.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kov::x11 {

namespace {

// Far beyond any real file: one record per display and address.
constexpr std::size_t kMostFileBytes = 1u << 20;

// A view into the file's buffer, not a copy: it owns nothing, has no terminating null, and is good
// only while that buffer lives.
struct Counted {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
};

// A cursor over the file's bytes that checks what is left before it reads or moves. When String
// fails it may already have passed the length, so a caller stops at the first failure instead of
// trying again.
class Reader {
public:
    Reader(const unsigned char* at, std::size_t n) noexcept : at_(at), end_(at + n) {}
    bool Short(std::uint16_t& out) noexcept {
        if (end_ - at_ < 2) return false;
        // High byte first, whatever this machine's order: the bytes 1 and 2 give 258.
        out = static_cast<std::uint16_t>(at_[0] << 8 | at_[1]);
        at_ += 2;
        return true;
    }
    bool String(Counted& out) noexcept {
        std::uint16_t n = 0;
        if (!Short(n) || end_ - at_ < n) return false;
        out = {at_, n};
        at_ += n;
        return true;
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
};

// The lengths are compared first, so memcmp never runs past the shorter of the two, and two empty
// strings match without either pointer being read.
bool Same(const Counted& a, const void* b, std::size_t n) noexcept {
    return a.length == n && (n == 0 || std::memcmp(a.bytes, b, n) == 0);
}

}  // namespace

// Walks the records in file order. All five fields are read before any is judged, so that a
// skipped record leaves the reader at the start of the next. Whenever this returns false, the
// cookie's length is 0.
bool FindCookie(const unsigned char* file, std::size_t n, const AuthorityQuery& query, AuthCookie& out) noexcept {
    out.length = 0;
    Reader reader(file, n);
    for (;;) {
        std::uint16_t family = 0;
        Counted address, number, name, data;
        // A record cut short ends the file, as it does for libXau.
        if (!reader.Short(family) || !reader.String(address) || !reader.String(number) || !reader.String(name) ||
            !reader.String(data)) {
            return false;
        }
        // A wild record fits whatever address we ask for; otherwise both the family and the
        // address bytes must agree.
        const bool sameAddress = family == kFamilyWild ||
                                 (family == query.family && Same(address, query.address, query.addressLength));
        // An empty display number, in the record or in the query, matches any number.
        const bool sameNumber = number.length == 0 || query.numberLength == 0 ||
                                Same(number, query.number, query.numberLength);
        if (!sameAddress || !sameNumber) continue;
        // A record for another authorisation method is passed over, since a later one for the same
        // display may hold the kind we can send.
        if (!Same(name, kMitMagicCookie, sizeof kMitMagicCookie - 1)) continue;
        // The first such record decides, even when its cookie is of no use.
        if (data.length == 0 || data.length > sizeof out.data) return false;
        std::memcpy(out.data, data.bytes, data.length);
        out.length = data.length;
        return true;
    }
}

// Turns the connected socket into the key that FindCookie looks for. It asks the socket, not the
// display name, because Reach may have fallen back from the local socket to TCP.
bool PeerOf(int socket, unsigned displayNumber, PeerAddress& out) noexcept {
    out = PeerAddress();
    const int digits = std::snprintf(out.number, sizeof out.number, "%u", displayNumber);
    if (digits <= 0) return false;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    bool local = false;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        // Some systems name no peer for a unix socket; it is local all the same.
        length = sizeof peer;
        // Our own end's address is used only to learn that this is a unix socket; for TCP it would
        // say nothing of the server, so that fails.
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_UNIX) {
            return false;
        }
    }
    const unsigned char* v4 = nullptr;
    switch (peer.ss_family) {
    case AF_UNIX:
        local = true;
        break;
    case AF_INET6: {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            v4 = in6.sin6_addr.s6_addr + 12;
            break;
        }
        if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) {
            local = true;
            break;
        }
        out.family = kFamilyInternet6;
        std::memcpy(out.address, in6.sin6_addr.s6_addr, 16);
        out.length = 16;
        return true;
    }
    case AF_INET:
        v4 = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
        break;
    default:
        return false;
    }
    if (v4 != nullptr) {
        // Only 127.0.0.1 itself counts as this machine.
        const unsigned char loopback[4] = {127, 0, 0, 1};
        if (std::memcmp(v4, loopback, 4) == 0) {
            local = true;
        } else {
            out.family = kFamilyInternet;
            std::memcpy(out.address, v4, 4);
            out.length = 4;
            return true;
        }
    }
    if (!local) return false;
    out.family = kFamilyLocal;
    char host[256] = {};
    // The last byte is held back and stays zero, so strlen finds an end even if a long name fills
    // the rest.
    if (gethostname(host, sizeof host - 1) != 0) return false;
    out.length = std::strlen(host);
    std::memcpy(out.address, host, out.length);
    return true;
}

// On false the cookie's length is 0. Open goes on regardless, and Exchange then sends a request
// without authorisation, which the server may still accept.
bool ReadCookie(const Environment& environment, const PeerAddress& peer, AuthCookie& out) noexcept {
    out.length = 0;
    const char* named = environment.Get(Variable::XAuthority);
    std::unique_ptr<char[]> path;
    // The home directory's file is tried only when the variable is unset; a named file that can't
    // be opened is not replaced by it.
    if (named == nullptr) {
        const char* home = environment.Get(Variable::Home);
        if (home == nullptr) return false;
        static constexpr char kFile[] = "/.Xauthority";
        const std::size_t length = std::strlen(home);
        // sizeof counts the terminating null: "/home" needs 5 + 13 = 18 bytes.
        path.reset(new (std::nothrow) char[length + sizeof kFile]);
        if (!path) return false;
        std::memcpy(path.get(), home, length);
        std::memcpy(path.get() + length, kFile, sizeof kFile);
        named = path.get();
    }
    // Non-blocking: a FIFO in its place must not hold the window's thread.
    const UniqueDescriptor fd(AboveStandardDescriptors(open(named, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)));
    if (!fd.valid()) return false;
    struct stat about {};
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t n = 0;
    // The size is known to be positive before the cast, and within the limit before anything is
    // allocated.
    if (fstat(fd.get(), &about) == 0 && S_ISREG(about.st_mode) && about.st_size > 0 &&
        static_cast<std::size_t>(about.st_size) <= kMostFileBytes) {
        const auto size = static_cast<std::size_t>(about.st_size);
        bytes.reset(new (std::nothrow) unsigned char[size]);
        // A read may return less than asked. If the file shrinks or a read fails midway, the loop
        // ends and only the n bytes that came are searched.
        while (bytes && n < size) {
            const ssize_t got = read(fd.get(), bytes.get() + n, size - n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            n += static_cast<std::size_t>(got);
        }
    }
    if (!bytes || n == 0) return false;
    const AuthorityQuery query{peer.family, peer.address, peer.length, peer.number, std::strlen(peer.number)};
    return FindCookie(bytes.get(), n, query, out);
}

}  // namespace kov::x11
