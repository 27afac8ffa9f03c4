// SPDX-License-Identifier: MIT
// The accessibility bridge's own bus connection against fake buses on local
// sockets (tests/support/FakeBus.h): the addresses it tries, its
// authentication, and what a bus that misbehaves gets it to do: each closes
// that connection and nothing else, and nothing waits on the bus.
#include <gtest/gtest.h>

#include "platform/ConnectionCut.h"
#include "platform/WindowContext.h"
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/BusConnection.h"
#include "platform/atspi/DBusWire.h"
#include "platform/linux/MonotonicClock.h"

#include "platform/atspi/BridgeHarness.h"
#include "platform/atspi/MalformedMessages.h"
#include "support/Eventually.h"
#include "support/FakeBus.h"
#include "support/WireBuilder.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using kov::atspi::Message;
using kov::atspi::Reader;
using kov::atspi::WireText;
using kov::atspi::Writer;
using kovtest::FakeBus;
using namespace kovtest::bridge;

namespace {

// A connection driven as the window's loop drives it, on an epoll of its own.
class Driven {
public:
    Driven() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
    ~Driven() {
        connection.Close();
        close(epoll_);
    }
    bool Open(const std::string& address, kov::ConnectionCut* cut = nullptr) {
        return connection.Open(address.c_str(), epoll_, cut);
    }
    // Pumps until the condition holds, for at most `ms`.
    bool Until(const std::function<bool()>& condition, unsigned ms = kovtest::kPatienceMs) {
        const std::uint64_t until = kov::MonotonicNs() + std::uint64_t{ms} * 1000000u;
        while (!condition()) {
            if (kov::MonotonicNs() >= until) return false;
            epoll_event e[4];
            const int n = epoll_wait(epoll_, e, 4, 10);
            std::uint32_t events = 0;
            for (int i = 0; i < n; ++i) {
                if (e[i].data.fd == connection.Descriptor()) events |= e[i].events;
            }
            connection.Pump(events, kov::MonotonicNs());
            Message m;
            while (connection.Next(m)) ++messages;
            connection.Flush();
        }
        return true;
    }
    kov::atspi::BusConnection connection;
    int messages = 0;

private:
    int epoll_;
};

std::string UidInHex() {
    char uid[16], hex[40] = {};
    const int n = std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
    for (int i = 0; i < n; ++i) std::snprintf(hex + 2 * i, 3, "%02x", uid[i]);
    return hex;
}

}  // namespace

TEST(BusAddress, OnlyLocalSocketsAreTakenInTheOrderGiven) {
    using kov::atspi::BusSocket;
    const struct {
        const char* address;
        std::vector<std::string> sockets;  // a leading '@' for an abstract name
    } cases[] = {
        {"unix:path=/run/user/0/at-spi/bus_0,guid=0123456789abcdef0123456789abcdef", {"/run/user/0/at-spi/bus_0"}},
        {"unix:abstract=/tmp/dbus-XyZ,guid=0123", {"@/tmp/dbus-XyZ"}},
        {"unix:guid=1,path=/a", {"/a"}},
        {"unix:path=/a;unix:abstract=b", {"/a", "@b"}},
        {"tcp:host=192.0.2.1,port=9;unix:path=/after-tcp", {"/after-tcp"}},
        {"autolaunch:;unixexec:path=/bin/sh;unix:path=/c", {"/c"}},
        {"unix:path=/with%2dan%20escape", {"/with-an escape"}},
        {"unix:path=/bad%2", {}},
        {"unix:path=/bad%zz", {}},
        {"unix:path=/nul%00", {}},
        {"unix:path=", {}},
        {"unix:", {}},
        {"unix:path=/a,abstract=b", {}},
        {"unix:tmpdir=/tmp", {}},
        {"unix:runtime=yes", {}},
        {"unix:path", {}},
        {"", {}},
        {";;", {}},
        {"unix:path=/tmp/", {"/tmp/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        BusSocket sockets[4];
        const std::size_t n = kov::atspi::LocalSockets(c.address, sockets, 4);
        ASSERT_EQ(n, c.sockets.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char* path = sockets[i].address.sun_path;
            const std::size_t header = offsetof(sockaddr_un, sun_path);
            const std::string name = path[0] == 0 ? "@" + std::string(path + 1, sockets[i].length - header - 1)
                                                  : std::string(path, sockets[i].length - header - 1);
            EXPECT_EQ(name, c.sockets[i]);
            EXPECT_EQ(sockets[i].address.sun_family, AF_UNIX);
        }
    }
    // The longest path that fits, and one past it.
    kov::atspi::BusSocket one;
    const std::size_t room = sizeof one.address.sun_path;
    EXPECT_EQ(kov::atspi::LocalSockets(("unix:path=/" + std::string(room - 2, 'p')).c_str(), &one, 1), 1u);
    EXPECT_EQ(kov::atspi::LocalSockets(("unix:path=/" + std::string(room - 1, 'p')).c_str(), &one, 1), 0u);
    EXPECT_EQ(kov::atspi::LocalSockets(nullptr, &one, 1), 0u);
}

TEST(BusConnection, AuthenticatesWithItsUidThenSaysHello) {
    FakeBus bus(FakeBus::Kind::Scripted, Registry());
    ASSERT_TRUE(bus.Ok());
    Driven d;
    ASSERT_TRUE(d.Open(bus.Address()));
    EXPECT_GT(d.connection.Descriptor(), 2) << "above the host's standard descriptors";
    ASSERT_TRUE(d.Until([&] { return d.connection.Ready(); }));
    EXPECT_STREQ(d.connection.UniqueName(), ":1.42");
    const std::string sent = bus.Received();
    const std::string auth = std::string(1, '\0') + "AUTH EXTERNAL " + UidInHex() + "\r\nBEGIN\r\n";
    ASSERT_EQ(sent.substr(0, auth.size()), auth);
    const std::vector<std::string> messages = MessagesIn(sent);
    ASSERT_EQ(messages.size(), 1u);
    Message hello;
    ASSERT_TRUE(Parse(messages[0], hello));
    EXPECT_TRUE(hello.member.Is("Hello") && hello.destination.Is("org.freedesktop.DBus"));
    EXPECT_EQ(sent.size(), auth.size() + messages[0].size()) << "nothing else before the name comes";
}

TEST(BusConnection, AnAnswerThatIsNoWelcomeEndsTheConnection) {
    // Answers Hello with what a bus never gives for a name.
    const auto hello = [](std::function<void(const Message&, FakeBus::Peer&)> answer) {
        return [answer](FakeBus::Peer& peer, const std::string& bytes) {
            Message m;
            if (Parse(bytes, m) && m.member.Is("Hello")) answer(m, peer);
        };
    };
    const struct {
        const char* what;
        std::string authAnswer;
        FakeBus::Script script;
    } cases[] = {
        {"REJECTED", "REJECTED EXTERNAL\r\n", {}},
        {"ERROR", "ERROR\r\n", {}},
        {"a challenge", "DATA\r\n", {}},
        {"OK with a short GUID", "OK 0123\r\n", {}},
        {"OK with a GUID that isn't hex", "OK 0123456789abcdef0123456789abcdeg\r\n", {}},
        {"a line that never ends", "OK " + std::string(600, 'a'), {}},
        {"Hello refused", FakeBus::kOk, hello([](const Message& m, FakeBus::Peer& peer) {
             Writer w;
             w.Error(m, "org.freedesktop.DBus.Error.AccessDenied", "no");
             kov::atspi::Bytes out;
             w.Finish(5, out);
             peer.Send(std::string(reinterpret_cast<const char*>(out.data()), out.size()));
         })},
        {"a well-known name for the unique one", FakeBus::kOk,
         hello([](const Message& m, FakeBus::Peer& peer) { peer.Send(Reply(m, [](Writer& w) { w.String("org.x.Y"); })); })},
        {"no name at all", FakeBus::kOk, hello([](const Message& m, FakeBus::Peer& peer) { peer.Send(Reply(m, {})); })},
        {"a hang-up", FakeBus::kOk, hello([](const Message&, FakeBus::Peer& peer) { peer.HangUp(); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBus bus(FakeBus::Kind::Scripted, c.script, c.authAnswer);
        ASSERT_TRUE(bus.Ok());
        Driven d;
        ASSERT_TRUE(d.Open(bus.Address()));
        EXPECT_TRUE(d.Until([&] { return !d.connection.Active(); }));
        EXPECT_FALSE(d.connection.Ready());
        EXPECT_EQ(d.connection.Descriptor(), -1) << "the socket is closed";
        EXPECT_TRUE(kovtest::Eventually([&] { return bus.HungUp(); }));
    }
}

// A bus whose listen queue is full: connect can't complete, and a blocking one
// would wait for as long as the bus stays wedged.
TEST(BusConnection, ABusWhoseQueueIsFullIsTriedAgainWithoutWaiting) {
    FakeBus full(FakeBus::Kind::FullQueue);
    ASSERT_TRUE(full.Ok());
    kov::ConnectionCut cut;
    Driven d;
    kovtest::ReturnsWithin("Open", [&] { EXPECT_TRUE(d.Open(full.Address(), &cut)); });
    EXPECT_TRUE(d.connection.Active());
    EXPECT_FALSE(d.connection.Ready());
    const std::uint64_t retry = d.connection.RetryAtNs();
    EXPECT_NE(retry, 0u) << "waits for its next try";
    EXPECT_TRUE(d.Until([&] { return d.connection.RetryAtNs() > retry; })) << "tried again, still full";
    // Delete's cut: no try after it.
    cut.Cut();
    EXPECT_TRUE(d.Until([&] { return !d.connection.Active(); }));
}

// The handler's cut reaches the bus's socket, in whatever state it is.
TEST(BusConnection, TheHandlersCutShutsTheSocket) {
    for (const FakeBus::Kind kind : {FakeBus::Kind::Silent, FakeBus::Kind::AuthThenHang, FakeBus::Kind::Scripted}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FakeBus bus(kind, Registry());
        ASSERT_TRUE(bus.Ok());
        kov::ConnectionCut cut;
        Driven d;
        ASSERT_TRUE(d.Open(bus.Address(), &cut));
        EXPECT_TRUE(kovtest::Eventually([&] { return bus.Connected(); }));
        if (kind == FakeBus::Kind::Scripted) {
            ASSERT_TRUE(d.Until([&] { return d.connection.Ready(); }));
        }
        cut.Cut();
        EXPECT_TRUE(d.Until([&] { return !d.connection.Active(); }));
        EXPECT_TRUE(kovtest::Eventually([&] { return bus.HungUp(); }));
    }
}

TEST(AccessibilityBus, EachMalformedMessageClosesThatConnectionAndNothingElse) {
    std::vector<kovtest::Malformed> rows = kovtest::MalformedMessages();
    rows.push_back({"(a well-formed call, which is answered)", kovtest::MessageParts().Bytes(), true});
    for (const kovtest::Malformed& row : rows) {
        if (!row.whole) continue;  // they only wait for the rest, as any connection does
        SCOPED_TRACE(row.what);
        const bool good = row.what[0] == '(';
        // A call first; once it is answered, the row's message.
        FakeBus bus(FakeBus::Kind::Scripted,
                    Registry([](FakeBus::Peer& peer) { peer.Send(Ping(100)); },
                             [&row](FakeBus::Peer& peer, const Message& reply) {
                                 if (reply.replySerial == 100) peer.Send(row.bytes);
                             }));
        ASSERT_TRUE(bus.Ok());
        Bridge b;
        b.Start(bus.Address());
        EXPECT_TRUE(b.Until([&] { return Answered(bus, 100); })) << "the call before it is answered";
        if (good) {
            EXPECT_TRUE(b.Until([&] { return Answered(bus, 7); }));
            EXPECT_TRUE(b.OnTheBus());
            EXPECT_FALSE(bus.HungUp());
        } else {
            EXPECT_TRUE(b.Until([&] { return !b.OnTheBus(); })) << "the bus is given up";
            EXPECT_TRUE(kovtest::Eventually([&] { return bus.HungUp(); }));
            EXPECT_FALSE(Answered(bus, 7));
        }
    }
}

// Registered, with nothing to say or hear: the window's loop sleeps (no
// watch for room in the socket while nothing waits to go out, no timer).
TEST(AccessibilityBus, AStillWindowOnTheBusLetsItsLoopSleep) {
    FakeBus bus(FakeBus::Kind::Scripted, Registry());
    ASSERT_TRUE(bus.Ok());
    Bridge b;
    b.Start(bus.Address());
    // Hello, Embed, and the window's five events of its coming.
    ASSERT_TRUE(b.Until([&] { return MessagesIn(bus.Received()).size() >= 7; })) << "registered and announced";
    b.Waits(100);  // whatever is left to serve
    EXPECT_TRUE(b.OnTheBus());
    EXPECT_EQ(b.Waits(300), 0) << "nothing wakes a still window";
}

// A bus that takes the registration and then stops reading: what we send
// piles up to its bound, and then the bus is given up; the window's loop
// never waits for it, and neither does the window's end.
TEST(AccessibilityBus, ABusThatStopsReadingIsGivenUpAtTheOutputsBound) {
    FakeBus bus(FakeBus::Kind::Scripted, Registry([](FakeBus::Peer& peer) { peer.StopReading(); }));
    ASSERT_TRUE(bus.Ok());
    Bridge b;
    b.Start(bus.Address());
    ASSERT_TRUE(b.Until([&] { return MessagesIn(bus.Received()).size() >= 2; })) << "Hello and Embed";
    kovtest::ReturnsWithin("the changes", [&] {
        // Each change is announced: a name, a text removed and one inserted.
        char16_t text[32];
        for (int i = 0; i < 100000 && b.OnTheBus(); ++i) {
            const std::u16string line = u"status line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                        std::u16string(static_cast<std::size_t>(i % 7), u'x');
            line.copy(text, line.size());
            b.a.ControlChanged(0, text, line.size(), i % 100);
            b.a.Serve(false);
        }
    }, (kovtest::UnderValgrind() ? 12 : 2) * kovtest::kPatienceMs);
    EXPECT_FALSE(b.OnTheBus());
    kovtest::ReturnsWithin("Close", [&] { b.a.Close(); });
}

TEST(AccessibilityBus, DeletesCutReachesTheBusSocket) {
    FakeBus bus(FakeBus::Kind::Scripted, Registry());
    ASSERT_TRUE(bus.Ok());
    kov::ConnectionCut cut;
    const kov::WindowContext context{nullptr, &cut};
    const kov::WindowContextScope scope(context);
    Bridge b;
    b.Start(bus.Address());
    ASSERT_TRUE(b.Until([&] { return MessagesIn(bus.Received()).size() >= 2; }));
    cut.Cut();
    EXPECT_TRUE(b.Until([&] { return !b.OnTheBus(); }));
    EXPECT_TRUE(kovtest::Eventually([&] { return bus.HungUp(); }));
    // And after the cut, no bus is tried at all.
    Bridge later;
    later.Start(bus.Address());
    EXPECT_FALSE(later.OnTheBus());
}

TEST(AccessibilityBus, ABusWhoseQueueIsFullIsGivenUpAtTheRegistrationsBound) {
    FakeBus full(FakeBus::Kind::FullQueue);
    ASSERT_TRUE(full.Ok());
    Bridge b;
    kovtest::ReturnsWithin("Start", [&] { b.Start(full.Address()); });
    EXPECT_TRUE(b.OnTheBus()) << "waiting for its turn, in the loop";
    EXPECT_TRUE(b.Until([&] { return !b.OnTheBus(); }, 3 * kovtest::kPatienceMs));
}
