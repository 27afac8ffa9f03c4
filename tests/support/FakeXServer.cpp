// SPDX-License-Identifier: MIT
#include "FakeXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kovtest {

namespace {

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

}  // namespace

// The socket listens before the fork, so a client can connect as soon as the constructor returns,
// even if the child hasn't reached accept yet. If no socket could be had, nothing is forked.
FakeXServer::FakeXServer(Kind kind, const std::string& upstream) : kind_(kind), upstream_(upstream) {
    mkdir("/tmp/.X11-unix", 01777);
    // A number no server uses: no lock file and no socket.
    for (unsigned number = 700 + static_cast<unsigned>(getpid() % 200); number < 1200; ++number) {
        char lock[64];
        std::snprintf(lock, sizeof lock, "/tmp/.X%u-lock", number);
        const sockaddr_un address = LocalAddress(number);
        if (access(lock, F_OK) == 0 || access(address.sun_path, F_OK) == 0) continue;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // Another process can take the number after the check above; bind then fails and the next
        // number is tried.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0) {
            listener_ = fd;
            path_ = address.sun_path;
            name_ = ":" + std::to_string(number);
            break;
        }
        close(fd);
    }
    if (listener_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        // The child must not return into the test runner, so _exit follows should Serve ever end.
        Serve();
        _exit(0);
    }
    // Only the child keeps the listening socket, so it goes away with the child. The path stays
    // for the destructor to remove.
    close(listener_);
    listener_ = -1;
}

FakeXServer::~FakeXServer() {
    // The guard matters after a failed fork: kill with -1 would signal every process it may.
    // waitpid then reaps the child so no zombie is left.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
}

// Until it is killed; one client at a time is enough for the tests.
void FakeXServer::Serve() {
    for (;;) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        switch (kind_) {
        case Kind::Silent:
            // Kept open without a reply; closing it would give the client an end of file instead
            // of silence.
            held_.push_back(client);
            break;
        case Kind::NeedsAuthorisation: {
            std::vector<unsigned char> request;
            if (ReadSetupRequest(client, request)) {
                const bool little = request[0] == 'l';
                const std::size_t length = std::strlen(kRefusal);
                // The text is padded to 4 bytes, while the byte at reply[1] holds its unpadded
                // length, which therefore has to fit in 255.
                const std::size_t padded = (length + 3) & ~std::size_t{3};
                std::vector<unsigned char> reply(8 + padded, 0);
                reply[0] = 0;  // Failed
                reply[1] = static_cast<unsigned char>(length);
                // Answers in the client's own byte order, as the protocol asks.
                const auto put16 = [&](int at, unsigned value) {
                    reply[at] = static_cast<unsigned char>(little ? value & 0xFF : value >> 8);
                    reply[at + 1] = static_cast<unsigned char>(little ? value >> 8 : value & 0xFF);
                };
                put16(2, 11);
                put16(4, 0);
                // Counts the 4-byte units after the first 8 bytes: a padded text of 20 bytes gives
                // 5.
                put16(6, static_cast<unsigned>(padded / 4));
                std::memcpy(reply.data() + 8, kRefusal, length);
                WriteAll(client, reply.data(), reply.size());
            }
            close(client);
            break;
        }
        case Kind::CloseAfterSetup:
            Proxy(client);
            break;
        }
    }
}

// The client's setup request goes up, the server's setup reply comes down,
// and then both ends close: the client has a display and no connection.
void FakeXServer::Proxy(int client) {
    const std::size_t colon = upstream_.rfind(':');
    // ":99" and ":99.0" both give 99, as stoul stops at the dot; a name without a colon falls back
    // to display 0.
    const sockaddr_un address =
        LocalAddress(colon == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(upstream_.substr(colon + 1))));
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::vector<unsigned char> request;
    if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ReadSetupRequest(client, request) && WriteAll(server, request.data(), request.size())) {
        unsigned char head[8];
        if (ReadExactly(server, head, sizeof head)) {
            const bool little = request[0] == 'l';
            // The length is in 4-byte units beyond these 8 bytes: little-endian 10 02 is 528
            // units, so the reply is 8 + 2112 = 2120 bytes.
            const std::size_t words = little ? head[6] | (head[7] << 8) : (head[6] << 8) | head[7];
            std::vector<unsigned char> reply(head, head + 8);
            reply.resize(8 + 4 * words);
            // Passed on only when complete, so the client gets either a whole setup reply or none.
            if (ReadExactly(server, reply.data() + 8, 4 * words)) WriteAll(client, reply.data(), reply.size());
        }
    }
    // Reached on failure too, so both connections are closed before the next client is accepted.
    if (server >= 0) close(server);
    close(client);
}

}  // namespace kovtest
