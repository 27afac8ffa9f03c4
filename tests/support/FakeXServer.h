// SPDX-License-Identifier: MIT
// X servers that misbehave, on a display number of their own (a local socket,
// and 127.0.0.1 port 6000 + N when asked): at every point of the handshake
// and of the first round trip, they go silent, drop the connection, lie about
// lengths or crawl. The kinds that answer with a real setup are proxies to a
// real server. Each serves from a process of its own (and each client from a
// child of that), so the test's process stays single-threaded for the hosts
// it forks; all of them are killed with the server.
#pragma once

#include <string>
#include <sys/types.h>

namespace kovtest {

class FakeXServer {
public:
    enum class Kind {
        Silent,                  // accepts, never answers
        NeedsAuthorisation,      // Failed: kRefusal
        FirstByteOnly,           // the first byte of a Success, then nothing
        TruncatedSetup,          // the real setup's first half, then nothing
        FailedLongLength,        // Failed's header with a length of 65535 words, then nothing
        AuthenticateLongLength,  // Authenticate's header, the same
        OtherByteOrder,          // the real setup with its header in the other byte order
        SlowSetup,               // the real setup at one byte per 1.3 s
        SilentAfterSetup,        // the real setup, then nothing ever again
        CloseAtConnect,          // closes every connection at once
        CloseMidSetup,           // the real setup's first half, then closes
        CloseAfterSetup,         // the real setup, then closes
        CloseMidReply,           // the real setup, the first reply's first 16 bytes, then closes
        StallInsideReply,        // the real setup, then a reply's header that promises 16 kB more, then nothing
    };

    // upstream: the real display the proxies forward to (":N"). With tcp, it
    // also listens on 127.0.0.1.
    explicit FakeXServer(Kind kind, const std::string& upstream = "", bool tcp = false);
    ~FakeXServer();
    FakeXServer(const FakeXServer&) = delete;
    FakeXServer& operator=(const FakeXServer&) = delete;

    bool Ok() const { return pid_ > 0; }
    const std::string& Name() const { return name_; }  // ":N"
    unsigned Number() const { return number_; }
    // How many connections it has accepted, as far as the test can tell.
    int Accepted() const;

    static constexpr const char* kRefusal = "Authorization required";

private:
    void Serve();
    void Handle(int client);

    Kind kind_;
    std::string upstream_;
    std::string name_;
    std::string path_;
    unsigned number_ = 0;
    int listener_ = -1;
    int tcpListener_ = -1;
    int* accepted_ = nullptr;  // shared with the serving process
    pid_t pid_ = -1;
};

}  // namespace kovtest
