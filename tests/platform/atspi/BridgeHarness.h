// SPDX-License-Identifier: MIT
// The accessibility bridge on fake buses (tests/support/FakeBus.h), driven as
// the window's loop drives it, and what the tests read back of what it sent.
#pragma once

#include "platform/atspi/Accessibility.h"
#include "platform/atspi/DBusWire.h"
#include "platform/linux/MonotonicClock.h"

#include "support/Eventually.h"
#include "support/FakeBus.h"
#include "support/WireBuilder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace kovtest::bridge {

using kov::atspi::Message;
using kov::atspi::Reader;
using kov::atspi::WireText;
using kov::atspi::Writer;

inline bool Parse(const std::string& bytes, Message& m) {
    return kov::atspi::ParseMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), m);
}

// The messages a client sent, from past its BEGIN.
inline std::vector<std::string> MessagesIn(const std::string& received) {
    std::vector<std::string> out;
    std::size_t at = received.find("BEGIN\r\n");
    if (at == std::string::npos) return out;
    at += 7;
    for (;;) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(received.data() + at);
        const std::size_t length = kov::atspi::MessageLength(data, received.size() - at);
        if (length == 0 || length == kov::atspi::kNotAMessage || length > received.size() - at) return out;
        out.push_back(received.substr(at, length));
        at += length;
    }
}

inline bool Answered(const FakeBus& bus, std::uint32_t serial) {
    for (const std::string& bytes : MessagesIn(bus.Received())) {
        Message m;
        if (Parse(bytes, m) && m.type == kov::atspi::kMethodReturn && m.replySerial == serial) return true;
    }
    return false;
}

inline std::string Reply(const Message& call, const std::function<void(Writer&)>& arguments) {
    static std::atomic<std::uint32_t> serial{1000};
    Writer w;
    w.Return(call);
    if (arguments) arguments(w);
    kov::atspi::Bytes out;
    if (!w.Finish(++serial, out)) return {};
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// As the bus and the registry answer a client that registers; `then` runs
// once the client is in the registry, `answered` with each of its replies,
// and `called` with each of its other calls.
inline FakeBus::Script Registry(std::function<void(FakeBus::Peer&)> then = {},
                                std::function<void(FakeBus::Peer&, const Message&)> answered = {},
                                std::function<void(FakeBus::Peer&, const Message&)> called = {}) {
    return [then, answered, called](FakeBus::Peer& peer, const std::string& bytes) {
        Message m;
        if (!Parse(bytes, m)) return;
        if (m.type == kov::atspi::kMethodReturn && answered) answered(peer, m);
        if (m.type != kov::atspi::kMethodCall) return;
        if (m.member.Is("Hello")) {
            peer.Send(Reply(m, [](Writer& w) { w.String(":1.42"); }));
        } else if (m.member.Is("Embed")) {
            peer.Send(Reply(m, [](Writer& w) { w.Reference("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"); }));
            if (then) then(peer);
        } else if (called) {
            called(peer, m);
        }
    };
}

// A call from a screen reader, with its serial.
inline std::string Ping(std::uint32_t serial) {
    kovtest::MessageParts s;
    s.serial = serial;
    s.fields = {{1, 'o', "/org/a11y/atspi/accessible/root"}, {2, 's', "org.freedesktop.DBus.Peer"}, {3, 's', "Ping"},
                {7, 's', ":1.9"}};
    return s.Bytes();
}

// The window's objects: a dialog with a status line, a bar and a message.
struct Window {
    const char16_t* caption = u"Copying files";
    const char16_t* status = u"  1 % (100/0)";
    const char16_t* message = u"QUELBRAN TOSKAVIN";
    kov::dialoghost::SurfaceControl controls[3] = {
        {1, kov::dialoghost::ControlKind::Static, WS_VISIBLE, 0, 0, 0, 10, 10, status, 13, 0},
        {2, kov::dialoghost::ControlKind::ProgressBar, WS_VISIBLE, 0, 0, 0, 10, 10, u"", 0, 1},
        {3, kov::dialoghost::ControlKind::Edit, WS_VISIBLE | ES_READONLY, 0, 0, 0, 10, 10, message, 17, 0},
    };
    kov::dialoghost::SurfaceWindow Surface() const {
        return {caption, 13, WS_VISIBLE, 100, 50, 8, u"", 0, controls, 3};
    }
};

// The bridge on a window whose own descriptor never has anything, in a loop
// that waits as the window's does.
class Bridge {
public:
    Bridge() : window_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        const Window w;
        a.Describe(w.Surface());
    }
    ~Bridge() {
        a.Close();
        close(window_);
    }
    void Start(const std::string& address) { a.Start(address.c_str(), nullptr, window_); }
    bool OnTheBus() const { return a.Descriptor(window_) != window_; }
    // How many of `ms` single-millisecond waits found the loop's descriptor ready.
    int Waits(int ms) {
        int ready = 0;
        for (int i = 0; i < ms; ++i) {
            pollfd p{a.Descriptor(window_), POLLIN, 0};
            const bool readable = poll(&p, 1, 1) > 0;
            ready += readable;
            a.Serve(readable);
        }
        return ready;
    }
    bool Until(const std::function<bool()>& condition, unsigned ms = kovtest::kPatienceMs) {
        const std::uint64_t until = kov::MonotonicNs() + std::uint64_t{ms} * 1000000u;
        while (!condition()) {
            if (kov::MonotonicNs() >= until) return false;
            pollfd p{a.Descriptor(window_), POLLIN, 0};
            a.Serve(poll(&p, 1, 10) > 0);
        }
        return true;
    }
    kov::atspi::Accessibility a;

private:
    int window_;
};

}  // namespace kovtest::bridge
