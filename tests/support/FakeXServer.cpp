// SPDX-License-Identifier: MIT
#include "FakeXServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kovtest {

namespace {

using Kind = FakeXServer::Kind;

// Display 700, for example, is the socket /tmp/.X11-unix/X700.
sockaddr_un LocalAddress(unsigned number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%u", number);
    return address;
}

// A stream may deliver fewer bytes than asked for, hence the loop. The 10 seconds apply to each
// wait, not to the whole; a timeout, an error or an early end gives false.
bool ReadExactly(int fd, unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return false;
        const ssize_t r = read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a client that has left into an error; SIGPIPE would end
        // the server process.
        const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The client's setup request: 12 bytes, then its authorisation name and data, padded.
bool ReadSetupRequest(int fd, std::vector<unsigned char>& request) {
    request.resize(12);
    if (!ReadExactly(fd, request.data(), 12)) return false;
    // The first byte names the client's byte order, 'l' for little-endian, and the lengths that
    // follow are in that order.
    const bool little = request[0] == 'l';
    const auto u16 = [&](int at) {
        return little ? request[at] | (request[at + 1] << 8) : (request[at] << 8) | request[at + 1];
    };
    const std::size_t name = static_cast<std::size_t>(u16(6)), data = static_cast<std::size_t>(u16(8));
    // Each part is padded to a multiple of 4: a name of 18 bytes and data of 16 take 20 + 16 = 36,
    // so the request is 48 bytes in all. With both empty, rest is 0 and the read below succeeds at
    // once.
    const std::size_t rest = ((name + 3) & ~std::size_t{3}) + ((data + 3) & ~std::size_t{3});
    request.resize(12 + rest);
    return ReadExactly(fd, request.data() + 12, rest);
}

void Put16(std::vector<unsigned char>& to, std::size_t at, unsigned value, bool little) {
    to[at] = static_cast<unsigned char>(little ? value & 0xFF : value >> 8);
    to[at + 1] = static_cast<unsigned char>(little ? value >> 8 : value & 0xFF);
}

// A reply header alone: status, then a length the rest never fills.
std::vector<unsigned char> Header(unsigned status, unsigned words, bool little) {
    std::vector<unsigned char> reply(8, 0);
    reply[0] = static_cast<unsigned char>(status);
    Put16(reply, 2, 11, little);
    Put16(reply, 6, words, little);
    return reply;
}

int ConnectUpstream(const std::string& upstream) {
    const std::size_t colon = upstream.rfind(':');
    if (colon == std::string::npos) return -1;
    const sockaddr_un address = LocalAddress(static_cast<unsigned>(std::stoul(upstream.substr(colon + 1))));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The real server's setup reply to the client's request.
bool RealSetup(int upstream, const std::vector<unsigned char>& request, std::vector<unsigned char>& reply) {
    if (!WriteAll(upstream, request.data(), request.size())) return false;
    reply.resize(8);
    if (!ReadExactly(upstream, reply.data(), 8)) return false;
    const bool little = request[0] == 'l';
    const std::size_t words = little ? reply[6] | (reply[7] << 8) : (reply[6] << 8) | reply[7];
    reply.resize(8 + 4 * words);
    return ReadExactly(upstream, reply.data() + 8, 4 * words);
}

[[noreturn]] void Hold() {
    for (;;) pause();
}

}  // namespace

FakeXServer::FakeXServer(Kind kind, const std::string& upstream, bool tcp) : kind_(kind), upstream_(upstream) {
    mkdir("/tmp/.X11-unix", 01777);
    // A number no server uses: no lock file and no socket (and a free port).
    for (unsigned number = 700 + static_cast<unsigned>(getpid() % 200); number < 1200; ++number) {
        char lock[64];
        std::snprintf(lock, sizeof lock, "/tmp/.X%u-lock", number);
        const sockaddr_un address = LocalAddress(number);
        if (access(lock, F_OK) == 0 || access(address.sun_path, F_OK) == 0) continue;
        int tcpFd = -1;
        if (tcp) {
            tcpFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (tcpFd < 0 || bind(tcpFd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0 ||
                listen(tcpFd, 64) != 0) {
                if (tcpFd >= 0) close(tcpFd);
                continue;
            }
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd, 64) == 0) {
            listener_ = fd;
            tcpListener_ = tcpFd;
            path_ = address.sun_path;
            number_ = number;
            name_ = ":" + std::to_string(number);
            break;
        }
        if (fd >= 0) close(fd);
        if (tcpFd >= 0) close(tcpFd);
    }
    if (listener_ < 0) return;
    void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    accepted_ = static_cast<int*>(shared);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Serve();
        _exit(0);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
    close(listener_);
    listener_ = -1;
    if (tcpListener_ >= 0) close(tcpListener_);
    tcpListener_ = -1;
}

FakeXServer::~FakeXServer() {
    if (pid_ > 0) {
        // The server and every client it still serves.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
    if (tcpListener_ >= 0) close(tcpListener_);
    if (!path_.empty()) unlink(path_.c_str());
    if (accepted_ != nullptr) munmap(accepted_, sizeof(int));
}

int FakeXServer::Accepted() const {
    return accepted_ != nullptr ? reinterpret_cast<std::atomic<int>*>(accepted_)->load() : 0;
}

// Until it is killed; each client in a child of its own, which the kernel
// reaps.
void FakeXServer::Serve() {
    signal(SIGCHLD, SIG_IGN);
    pollfd listeners[2] = {{listener_, POLLIN, 0}, {tcpListener_, POLLIN, 0}};
    for (;;) {
        if (poll(listeners, tcpListener_ >= 0 ? 2 : 1, -1) <= 0) continue;
        for (const pollfd& l : listeners) {
            if (l.fd < 0 || (l.revents & POLLIN) == 0) continue;
            const int client = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            reinterpret_cast<std::atomic<int>*>(accepted_)->fetch_add(1);
            if (kind_ == Kind::CloseAtConnect) {
                close(client);
                continue;
            }
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                close(listener_);
                if (tcpListener_ >= 0) close(tcpListener_);
                Handle(client);
                _exit(0);
            }
            close(client);
        }
    }
}

void FakeXServer::Handle(int client) {
    if (kind_ == Kind::Silent) Hold();
    std::vector<unsigned char> request;
    if (!ReadSetupRequest(client, request)) return;
    const bool little = request[0] == 'l';
    switch (kind_) {
    case Kind::NeedsAuthorisation: {
        const std::size_t length = std::strlen(kRefusal);
        const std::size_t padded = (length + 3) & ~std::size_t{3};
        std::vector<unsigned char> reply = Header(0, static_cast<unsigned>(padded / 4), little);
        reply[1] = static_cast<unsigned char>(length);
        reply.resize(8 + padded, 0);
        std::memcpy(reply.data() + 8, kRefusal, length);
        WriteAll(client, reply.data(), reply.size());
        return;
    }
    case Kind::FirstByteOnly: {
        const unsigned char success = 1;
        WriteAll(client, &success, 1);
        Hold();
    }
    case Kind::FailedLongLength:
    case Kind::AuthenticateLongLength: {
        const std::vector<unsigned char> reply = Header(kind_ == Kind::FailedLongLength ? 0 : 2, 65535, little);
        WriteAll(client, reply.data(), reply.size());
        Hold();
    }
    default:
        break;
    }

    // The rest speak with the real server first.
    const int upstream = ConnectUpstream(upstream_);
    std::vector<unsigned char> setup;
    if (upstream < 0 || !RealSetup(upstream, request, setup)) return;
    switch (kind_) {
    case Kind::TruncatedSetup:
    case Kind::CloseMidSetup:
        WriteAll(client, setup.data(), setup.size() / 2);
        if (kind_ == Kind::TruncatedSetup) Hold();
        return;
    case Kind::OtherByteOrder:
        for (std::size_t at : {std::size_t{2}, std::size_t{4}, std::size_t{6}}) std::swap(setup[at], setup[at + 1]);
        WriteAll(client, setup.data(), setup.size());
        Hold();
    case Kind::SlowSetup:
        for (unsigned char byte : setup) {
            if (!WriteAll(client, &byte, 1)) return;
            usleep(1300 * 1000);
        }
        Hold();
    case Kind::SilentAfterSetup:
    case Kind::CloseAfterSetup:
        WriteAll(client, setup.data(), setup.size());
        if (kind_ == Kind::SilentAfterSetup) Hold();
        return;
    case Kind::CloseMidReply:
    case Kind::StallInsideReply: {
        WriteAll(client, setup.data(), setup.size());
        // The client's first requests, to the server: its first answer comes back cut.
        unsigned char requests[4096];
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return;
        const ssize_t n = read(client, requests, sizeof requests);
        if (n <= 0) return;
        if (kind_ == Kind::StallInsideReply) {
            std::vector<unsigned char> reply(32, 0);
            reply[0] = 1;
            Put16(reply, 2, 1, little);
            Put16(reply, little ? 4 : 6, 4096, little);  // a 32-bit length of 4096 words
            WriteAll(client, reply.data(), reply.size());
            Hold();
        }
        unsigned char answer[32];
        if (!WriteAll(upstream, requests, static_cast<std::size_t>(n)) || !ReadExactly(upstream, answer, 32)) return;
        WriteAll(client, answer, 16);
        return;
    }
    default:
        return;
    }
}

}  // namespace kovtest
