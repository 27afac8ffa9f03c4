// SPDX-License-Identifier: MIT
// What a bus sends the accessibility bridge, as untrusted input.
//
// Input: a mode byte, then bytes from the bus.
// - Mode even: back-to-back messages for the parser. Each message it takes is
//   read through whole, written again by the library's writer (the same bytes
//   for a little-endian body), and, for a call, answered by the tree; every
//   answer must be a message the parser takes.
// - Mode odd: the bytes a bus would send on a connection, from its
//   authentication answer on ("OK <guid>\r\n", Hello's reply, Embed's, then
//   calls), given to a bridge on a real socket in pieces whose size the mode
//   byte's other bits choose; everything the bridge writes back must be
//   well-formed.
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/DBusWire.h"

#include "FuzzSupport.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using kov::atspi::Message;
using kov::atspi::Reader;
using kov::atspi::WireText;
using kov::atspi::Writer;

bool Parse(const std::uint8_t* data, std::size_t n, Message& m) { return kov::atspi::ParseMessage(data, n, m); }


void NulTerminated(const WireText& t, char (&out)[256]) {
    FUZZ_CHECK(t.size < sizeof out);
    std::memcpy(out, t.data, t.size);
    out[t.size] = 0;
}

template <class T>
void Number(Reader& r, Writer& w, bool (Reader::*read)(T&), void (Writer::*write)(T)) {
    T v{};
    FUZZ_CHECK((r.*read)(v));
    (w.*write)(v);
}

// Copies every value from r to w; false when the writer's nesting is too
// shallow for it (the reader's own reads must all succeed).
bool Copy(Reader& r, Writer& w, int depth) {
    if (depth > 12) return false;
    bool fits = true;
    for (char t; (t = r.Type()) != 0;) {
        WireText text;
        char signature[256];
        switch (t) {
        case 'y': Number(r, w, &Reader::Byte, &Writer::Byte); break;
        case 'b': Number(r, w, &Reader::Boolean, &Writer::Boolean); break;
        case 'n': Number(r, w, &Reader::Int16, &Writer::Int16); break;
        case 'q': Number(r, w, &Reader::Uint16, &Writer::Uint16); break;
        case 'i': Number(r, w, &Reader::Int32, &Writer::Int32); break;
        case 'u': Number(r, w, &Reader::Uint32, &Writer::Uint32); break;
        case 'x': Number(r, w, &Reader::Int64, &Writer::Int64); break;
        case 't': Number(r, w, &Reader::Uint64, &Writer::Uint64); break;
        // NaNs keep their bits: the comparison below is of bytes.
        case 'd': Number(r, w, &Reader::Double, &Writer::Double); break;
        case 's':
            FUZZ_CHECK(r.Text(text));
            w.String(text.data, text.size);
            break;
        case 'o':
            FUZZ_CHECK(r.Text(text));
            w.Path(text.data);
            break;
        case 'g':
            FUZZ_CHECK(r.Text(text));
            w.Signature(text.data);
            break;
        case 'v':
        case 'a':
        case '(':
        case '{': {
            const WireText type = r.Signature();
            FUZZ_CHECK(type.size != 0);
            Reader inside;
            FUZZ_CHECK(r.Enter(inside));
            if (t == 'v') {
                NulTerminated(inside.Signature(), signature);
                w.OpenVariant(signature);
            } else if (t == 'a') {
                NulTerminated({type.data + 1, type.size - 1}, signature);
                w.OpenArray(signature);
            } else if (t == '(') {
                w.OpenStruct();
            } else {
                w.OpenDictEntry();
            }
            fits = Copy(inside, w, depth + 1) && fits;
            w.Close();
            break;
        }
        default: FUZZ_CHECK(false);
        }
    }
    return fits;
}

// The window the tree describes: a status line, a bar and a message.
struct Window {
    kov::dialoghost::SurfaceControl controls[3] = {
        {1, kov::dialoghost::ControlKind::Static, WS_VISIBLE, 0, 0, 0, 10, 10, u"  1 % (100/0)", 13, 0},
        {2, kov::dialoghost::ControlKind::ProgressBar, WS_VISIBLE, 0, 0, 0, 10, 10, u"", 0, 1},
        {3, kov::dialoghost::ControlKind::Edit, WS_VISIBLE | ES_READONLY, 0, 0, 0, 10, 10, u"QUELBRAN \u00e9", 10, 0},
    };
    kov::dialoghost::SurfaceWindow Surface() const { return {u"Copying files", 13, WS_VISIBLE, 100, 50, 8, u"", 0, controls, 3}; }
};

void CheckMessage(const Message& m, kov::atspi::Accessibility& tree) {
    // Read through whole, and written again.
    Writer copy;
    copy.Signal("/a", "a.b", "C");
    Reader r(m);
    const bool fits = Copy(r, copy, 0);
    const std::size_t body = m.size - m.bodyAt;
    if (fits && body + 256 <= kov::atspi::kMaxMessage) {
        kov::atspi::Bytes out;
        FUZZ_CHECK(copy.Finish(1, out));
        Message again;
        FUZZ_CHECK(Parse(out.data(), out.size(), again));
        FUZZ_CHECK(again.size - again.bodyAt == body);
        FUZZ_CHECK(again.signature.size == m.signature.size &&
                   std::memcmp(again.signature.data, m.signature.data, m.signature.size) == 0);
        if (!m.bigEndian) FUZZ_CHECK(std::memcmp(out.data() + again.bodyAt, m.start + m.bodyAt, body) == 0);
    }
    if (m.type != kov::atspi::kMethodCall) return;
    Writer reply;
    kov::atspi::AnswerCall(m, tree, reply);
    kov::atspi::Bytes out;
    FUZZ_CHECK(reply.Finish(2, out));
    Message answer;
    FUZZ_CHECK(Parse(out.data(), out.size(), answer));
    FUZZ_CHECK(answer.replySerial == m.serial);
    FUZZ_CHECK(answer.type == kov::atspi::kMethodReturn || answer.type == kov::atspi::kError);
}

void Messages(const std::uint8_t* data, std::size_t size) {
    static kov::atspi::Accessibility tree;
    static const bool described = [] {
        const Window w;
        tree.Describe(w.Surface());
        return true;
    }();
    (void)described;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = kov::atspi::MessageLength(data + at, size - at);
        if (length == 0 || length == kov::atspi::kNotAMessage || length > size - at) return;
        Message m;
        if (Parse(data + at, length, m)) CheckMessage(m, tree);
        at += length;
    }
}

// A listening socket of the process's own, in the abstract namespace.
struct Listener {
    int fd = -1;
    char address[64] = {};
    Listener() {
        char name[48];
        const int n = std::snprintf(name, sizeof name, "kovsys-dbus-fuzz-%d", static_cast<int>(getpid()));
        std::snprintf(address, sizeof address, "unix:abstract=%s", name);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + 1, name, static_cast<std::size_t>(n));
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
        FUZZ_CHECK(bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0 && listen(fd, 8) == 0);
    }
};

// Everything the server end has to read, appended to `sent`.
void Drain(int server, std::string& sent) {
    char buffer[65536];
    for (ssize_t n; (n = recv(server, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        sent.append(buffer, static_cast<std::size_t>(n));
    }
}

// The bytes go in pieces of `piece`, so that messages come split across reads.
void Connection(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    static Listener listener;
    const int window = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FUZZ_CHECK(window >= 0);
    {
        kov::atspi::Accessibility bridge;
        const Window w;
        bridge.Describe(w.Surface());
        bridge.Start(listener.address, nullptr, window);
        const int server = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        FUZZ_CHECK(server >= 0);
        std::string sent;
        for (std::size_t at = 0; at < size;) {
            const std::size_t n = size - at < piece ? size - at : piece;
            const ssize_t put = send(server, data + at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put <= 0 && !(put < 0 && errno == EAGAIN)) break;  // the bridge has hung up
            if (put > 0) at += static_cast<std::size_t>(put);
            bridge.Serve(true);
            Drain(server, sent);
        }
        for (int i = 0; i < 4; ++i) bridge.Serve(true);
        Drain(server, sent);
        bridge.Close();
        Drain(server, sent);
        close(server);
        FUZZ_CHECK(sent.compare(0, 15, std::string("\0AUTH EXTERNAL ", 15)) == 0);
        const std::size_t begin = sent.find("BEGIN\r\n");
        for (std::size_t at = begin == std::string::npos ? sent.size() : begin + 7; at < sent.size();) {
            const auto* m = reinterpret_cast<const std::uint8_t*>(sent.data() + at);
            const std::size_t length = kov::atspi::MessageLength(m, sent.size() - at);
            FUZZ_CHECK(length != 0 && length != kov::atspi::kNotAMessage && length <= sent.size() - at);
            Message written;
            FUZZ_CHECK(Parse(m, length, written));
            at += length;
        }
    }
    close(window);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        Messages(data + 1, size - 1);
    } else {
        Connection(data + 1, size - 1, static_cast<std::size_t>((data[0] >> 1) + 1) * 61);
    }
    return 0;
}
