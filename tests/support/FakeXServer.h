// SPDX-License-Identifier: MIT
// X servers that misbehave, on a display number of their own: one that
// accepts and never answers, one that refuses every client for want of
// authorisation, and a proxy to a real server that closes each connection
// right after the server's setup reply. Each serves from a process of its
// own, so the test's process stays single-threaded for the hosts it forks.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kovtest {

class FakeXServer {
public:
    enum class Kind { Silent, NeedsAuthorisation, CloseAfterSetup };

    // upstream: the real display a proxy forwards to (":N").
    explicit FakeXServer(Kind kind, const std::string& upstream = "");
    ~FakeXServer();
    FakeXServer(const FakeXServer&) = delete;
    FakeXServer& operator=(const FakeXServer&) = delete;

    bool Ok() const { return pid_ > 0; }
    const std::string& Name() const { return name_; }  // ":N"

    static constexpr const char* kRefusal = "Authorization required";

private:
    void Serve();
    void Proxy(int client);

    Kind kind_;
    std::string upstream_;
    std::string name_;
    std::string path_;
    int listener_ = -1;
    pid_t pid_ = -1;
    std::vector<int> held_;  // the silent server's clients, kept open and unread
};

}  // namespace kovtest
