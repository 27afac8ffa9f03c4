// SPDX-License-Identifier: MIT
// A bus socket that misbehaves as it is told, served on a thread of its own,
// for the accessibility bridge's tests. It knows the wire only as far as a
// bus must: the authentication's lines and where one message ends.
#pragma once

#include "TestSupport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kovtest {

class FakeBus {
public:
    enum class Kind {
        FullQueue,     // listens, with its queue filled: no connect can complete
        Silent,        // accepts and reads, never answers
        Garbage,       // answers the authentication with bytes that are no answer
        AuthThenHang,  // lets the client in, then never answers
        Scripted,      // lets the client in and hands each message to the script
    };
    // What a script may do with the client that sent the message.
    class Peer {
    public:
        virtual ~Peer() = default;
        virtual void Send(const std::string& bytes) = 0;
        virtual void HangUp() = 0;
        // Reads nothing more from this client, as a bus that has stopped reading.
        virtual void StopReading() = 0;
    };
    // Called on the bus's thread with each whole message the client sent.
    using Script = std::function<void(Peer& peer, const std::string& message)>;

    // `authAnswer`: the line the bus answers the client's AUTH with.
    explicit FakeBus(Kind kind, Script script = {}, std::string authAnswer = kOk);
    ~FakeBus();
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    bool Ok() const { return listener_ >= 0; }
    std::string Address() const { return "unix:path=" + path_; }
    // Some client has been accepted.
    bool Connected() const { return accepted_.load() > 0; }
    // Every client accepted has closed its end.
    bool HungUp() const { return accepted_.load() > 0 && open_.load() == 0; }
    // Everything the clients sent, in order.
    std::string Received() const;

    // The bus's authentication answer: OK and the server's GUID.
    static const char kOk[];

private:
    struct Client {
        int fd = -1;
        std::string in;
        bool begun = false;  // past BEGIN: messages from here on
        bool answered = false;
        bool reading = true;
    };
    class ClientPeer;
    void Serve();
    void Read(Client& client);
    void Answer(Client& client);

    Kind kind_;
    Script script_;
    std::string authAnswer_;
    std::string dir_, path_;
    int listener_ = -1;
    std::vector<int> fillers_;  // the connections that fill the queue, never accepted
    std::vector<Client> clients_;
    std::atomic<int> accepted_{0}, open_{0};
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::string received_;
    std::unique_ptr<TestThread> thread_;  // last: stopped first
};

}  // namespace kovtest
