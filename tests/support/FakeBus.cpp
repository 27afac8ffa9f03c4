// SPDX-License-Identifier: MIT
#include "FakeBus.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kovtest {

// Serves a Unix socket in a fresh temporary directory and answers each client as the chosen kind
// demands. The constructor binds and listens; for every kind but FullQueue it then starts a thread
// that accepts clients, collects their bytes and passes each client with new input to Answer.
// Answer walks a client through the authentication lines and then, for Scripted, cuts the buffer
// into whole messages for the script. Only that thread touches the clients after construction; a
// test sees them through the atomic counters and the locked copy of the received bytes.
const char FakeBus::kOk[] = "OK 0123456789abcdef0123456789abcdef\r\n";

namespace {

// The first byte of a message gives its byte order: 'B' is big-endian, and anything else is read
// as little-endian.
std::uint32_t Field32(const std::string& m, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(m[at + i])); };
    return m[0] == 'B' ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
}

// The length of the message at the front, once its fixed part is in; 0 before.
std::size_t MessageLength(const std::string& in) {
    if (in.size() < 16) return 0;
    const std::size_t fields = Field32(in, 12);
    // The header's field array is padded to 8 bytes and the body isn't. With 110 bytes of fields
    // and a body of 20, that is 16 + 112 + 20 = 148.
    return 16 + ((fields + 7) & ~std::size_t{7}) + Field32(in, 4);
}

}  // namespace

class FakeBus::ClientPeer : public FakeBus::Peer {
public:
    explicit ClientPeer(Client& client) : client_(client) {}
    void Send(const std::string& bytes) override {
        std::size_t at = 0;
        while (at < bytes.size() && client_.fd >= 0) {
            // MSG_NOSIGNAL turns a client that has gone into an error here, where SIGPIPE would
            // end the whole test process.
            const ssize_t n = send(client_.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{client_.fd, POLLOUT, 0};
                // A client that doesn't read holds the bus's thread for at most a second at a
                // time; then the rest of the bytes is dropped.
                if (poll(&p, 1, 1000) <= 0) return;
            } else {
                return;
            }
        }
    }
    // Only shuts the connection down. The next poll reports it, and Read then closes the
    // descriptor and counts the client out.
    void HangUp() override { shutdown(client_.fd, SHUT_RDWR); }
    void StopReading() override { client_.reading = false; }

private:
    Client& client_;
};

FakeBus::FakeBus(Kind kind, Script script, std::string authAnswer)
    : kind_(kind), script_(std::move(script)), authAnswer_(std::move(authAnswer)) {
    char dir[] = "/tmp/kovsys-fakebus-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    path_ = dir_ + "/bus";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    const int backlog = kind == Kind::FullQueue ? 0 : 8;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, backlog) != 0) {
        close(listener_);
        listener_ = -1;
        return;
    }
    if (kind == Kind::FullQueue) {
        // Connections that are never accepted, until one can't be queued.
        for (int i = 0; i < 64; ++i) {
            // Non-blocking, so that a full queue makes connect fail and ends the loop; a blocking
            // connect would wait there for good.
            const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(filler);
                break;
            }
            fillers_.push_back(filler);
        }
        return;  // nothing to serve
    }
    thread_ = std::make_unique<TestThread>([this] { Serve(); });
}

FakeBus::~FakeBus() {
    stop_ = true;
    // The thread has to be gone before the descriptors it polls are closed.
    thread_.reset();
    for (Client& c : clients_) {
        if (c.fd >= 0) close(c.fd);
    }
    for (int f : fillers_) close(f);
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

std::string FakeBus::Received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

// Polls in short steps, so that the destructor's stop is seen soon.
void FakeBus::Serve() {
    // This capacity is also the limit on clients: Serve accepts no more once it is reached, so the
    // vector never reallocates.
    clients_.reserve(64);
    while (!stop_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        // poll skips a negative descriptor, so a client that is closed or no longer read keeps its
        // slot, and fds[i] stays matched to clients_[i - 1].
        for (const Client& c : clients_) fds.push_back({c.reading ? c.fd : -1, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 10) <= 0) continue;
        if ((fds[0].revents & POLLIN) != 0 && clients_.size() < clients_.capacity()) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                clients_.push_back({fd, {}, false, false});
                ++accepted_;
                ++open_;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents != 0) Read(clients_[i - 1]);
        }
    }
}

void FakeBus::Read(Client& client) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            client.in.append(buffer, static_cast<std::size_t>(n));
            std::lock_guard<std::mutex> hold(lock_);
            received_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // Bytes that came in the same call as the hang-up are in received_, but get no answer.
        if (n == 0 || errno != EAGAIN) {
            // Hung up: the descriptor stays open, but is read no more.
            if (client.fd >= 0) {
                close(client.fd);
                client.fd = -1;
                --open_;
            }
            return;
        }
        break;
    }
    Answer(client);
}

void FakeBus::Answer(Client& client) {
    ClientPeer peer(client);
    if (kind_ == Kind::Silent) return;
    if (kind_ == Kind::Garbage) {
        if (!client.answered && !client.in.empty()) {
            client.answered = true;
            std::string garbage = "\x01\x02 no bus here\r\n";
            // 7919 is 239 modulo 256, an odd step, so the bytes run 0, 239, 222 and so on through
            // all 256 values, eight times over.
            for (int i = 0; i < 2048; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
            peer.Send(garbage);
        }
        return;
    }
    // The authentication: a NUL, then lines, the last of them BEGIN.
    while (!client.begun) {
        const std::size_t end = client.in.find("\r\n");
        // An unfinished line stays in the buffer until more bytes come.
        if (end == std::string::npos) return;
        std::string line = client.in.substr(0, end);
        client.in.erase(0, end + 2);
        if (!line.empty() && line[0] == '\0') line.erase(0, 1);
        if (line.rfind("AUTH EXTERNAL ", 0) == 0) {
            peer.Send(authAnswer_);
        } else if (line == "BEGIN") {
            client.begun = true;
        } else {
            // Other lines, such as a request to pass descriptors, are refused, and the client may
            // go on to BEGIN.
            peer.Send("ERROR\r\n");
        }
    }
    if (kind_ != Kind::Scripted) return;
    // What followed BEGIN in the same read is still in the buffer and is taken here. The length is
    // 0 only while fewer than 16 bytes are left, which ends the loop.
    while (std::size_t length = MessageLength(client.in)) {
        if (client.in.size() < length) return;
        const std::string message = client.in.substr(0, length);
        client.in.erase(0, length);
        if (script_) script_(peer, message);
    }
}

}  // namespace kovtest
