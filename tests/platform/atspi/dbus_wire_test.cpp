// SPDX-License-Identifier: MIT
// The D-Bus wire of the accessibility bridge: the bytes of what it sends,
// every type there and back in both byte orders, and what it refuses to read.
// That the real bus takes our messages is the accessibility tests' share.
#include <gtest/gtest.h>

#include "platform/atspi/DBusWire.h"

#include "platform/atspi/MalformedMessages.h"
#include "support/WireBuilder.h"

#include <cstdint>
#include <cstdio>
#include <string>

using namespace std::string_literals;
using kov::atspi::Message;
using kov::atspi::Reader;
using kov::atspi::WireText;
using kov::atspi::Writer;
using kovtest::MessageParts;
using kovtest::Wire;

namespace {

// Checks the writer and the reader against each other and against bytes laid out by a separate
// builder. Finished turns a Writer into a byte string, Parse turns a byte string into a Message,
// and a Reader then walks the body. Expected messages come from MessageParts and Wire, so a
// mistake the writer and the reader share still shows. One body with many types is written, laid
// out and read by three functions that must stay in step. The remaining tests feed in what must be
// refused and probe the name and text checks one by one.
std::string Hex(const std::string& bytes) {
    std::string out;
    // Two hex digits and the terminating zero take three of the four bytes.
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Where char is signed, a byte such as 0xFF would widen to a negative int and print as a
        // run of f digits without the cast.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        out += b;
        out += (i % 16 == 15) ? "\n" : " ";
    }
    return out;
}

std::string Finished(Writer& w, std::uint32_t serial) {
    kov::atspi::Bytes out;
    // A message starts with its byte order, l or B, so this text can't pass for one: a refusal
    // shows up as a failed comparison.
    if (!w.Finish(serial, out)) return "(refused)";
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Pointer and length go in together, so the zero bytes a message is full of don't end it early.
bool Parse(const std::string& bytes, Message& m) {
    return kov::atspi::ParseMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), m);
}

// A call as one from a screen reader, to answer.
Message Call(std::string& keep) {
    MessageParts call;
    // The replies below must carry this serial back in their field 5.
    call.serial = 7;
    // The bytes go into the caller's string rather than a local one, so they are still there for
    // as long as the caller uses the Message.
    keep = call.Bytes();
    Message m;
    // An ASSERT would return without a value, which a function returning a Message can't do.
    EXPECT_TRUE(Parse(keep, m));
    return m;
}

}  // namespace

// Each case drives a Writer, finishes it with the case's serial and compares the whole message,
// header and padding included, then parses the result.
TEST(DBusWire, WhatWeSendIsByteForByteTheWiresLayout) {
    std::string callBytes;
    const Message call = Call(callBytes);
    // Lays out an expected message without the library's writer. The types used are 1 for a call,
    // 2 for a return, 3 for an error and 4 for a signal; the fields are listed in the order they
    // must appear on the wire.
    const auto parts = [](std::uint8_t type, std::uint8_t flags, std::uint32_t serial,
                         std::vector<MessageParts::Field> fields, std::string signature,
                         std::function<void(Wire&)> body) {
        MessageParts s;
        s.type = type;
        s.flags = flags;
        s.serial = serial;
        s.fields = std::move(fields);
        s.signature = std::move(signature);
        s.body = std::move(body);
        return s.Bytes();
    };
    const struct {
        const char* what;
        std::function<void(Writer&)> write;
        std::uint32_t serial;
        // In the first case the s suffix keeps the zeros inside the literal. Its fields' length is
        // m, or 109: the path's field takes 30 bytes and 2 of padding, the interface's 29 and 3,
        // the member's 14 and 2, and the destination's 29. The padding after that last field is
        // not counted.
        std::string expected;
    } cases[] = {
        {"Hello, as every D-Bus client's first message is",
         [](Writer& w) { w.MethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"); },
         1,
         "l\1\0\1\0\0\0\0\1\0\0\0m\0\0\0"
         "\1\1o\0\25\0\0\0/org/freedesktop/DBus\0\0\0"
         "\2\1s\0\24\0\0\0org.freedesktop.DBus\0\0\0\0"
         "\3\1s\0\5\0\0\0Hello\0\0\0"
         "\6\1s\0\24\0\0\0org.freedesktop.DBus\0\0\0\0"s},
        {"a value's event: a double in a variant, and an empty dictionary's padding",
         [](Writer& w) {
             w.Signal("/org/a11y/atspi/accessible/3", "org.a11y.atspi.Event.Object", "PropertyChange");
             w.String("accessible-value");
             w.Int32(0);
             w.Int32(0);
             w.OpenVariant("d");
             w.Double(34.0);
             w.Close();
             // An array pads to its first element even when it has none. The double ends at byte
             // 48 of the body, the array's length at 52, and four bytes of padding follow to 56
             // while the length stays 0.
             w.OpenArray("{sv}");
             w.Close();
         },
         9,
         parts(4, 0, 9,
              {{1, 'o', "/org/a11y/atspi/accessible/3"},
               {2, 's', "org.a11y.atspi.Event.Object"},
               {3, 's', "PropertyChange"}},
              "siiva{sv}",
              [](Wire& b) {
                  b.Str("accessible-value").U32(0).U32(0).Sig("d").Double(34.0);
                  b.CloseArray(b.OpenArray(8));
              })},
        {"children: an array of (name, path) references",
         [&](Writer& w) {
             // The reply takes its serial and destination from the call: the expected header has 7
             // in field 5 and the caller's name in field 6.
             w.Return(call);
             w.OpenArray("(so)");
             w.Reference(":1.9", "/org/a11y/atspi/accessible/1");
             w.Reference(":1.9", "/org/a11y/atspi/accessible/2");
             w.Close();
         },
         12,
         parts(2, 1, 12, {{5, 'u', "", 7}, {6, 's', ":1.5"}}, "a(so)",
              [](Wire& b) {
                  // Structs start on a multiple of eight, so that is the array's element
                  // alignment, and each reference is padded to it before its two strings.
                  const Wire::Array a = b.OpenArray(8);
                  b.Pad(8).Str(":1.9").Str("/org/a11y/atspi/accessible/1");
                  b.Pad(8).Str(":1.9").Str("/org/a11y/atspi/accessible/2");
                  b.CloseArray(a);
              })},
        {"an error for what we don't answer",
         [&](Writer& w) { w.Error(call, "org.freedesktop.DBus.Error.UnknownMethod", "not supported"); },
         13,
         parts(3, 1, 13,
              {{4, 's', "org.freedesktop.DBus.Error.UnknownMethod"}, {5, 'u', "", 7}, {6, 's', ":1.5"}}, "s",
              [](Wire& b) { b.Str("not supported"); })},
        {"leaving the registry, no reply expected",
         [](Writer& w) {
             // The destination is the first argument here but comes last among the expected
             // fields, as field 6.
             w.MethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Socket",
                          "Unembed");
             w.Reference(":1.9", "/org/a11y/atspi/accessible/root");
             // Asked for after the body is written, and still expected in the header as flags 1.
             w.NoReplyExpected();
         },
         14,
         parts(1, 1, 14,
              {{1, 'o', "/org/a11y/atspi/accessible/root"},
               {2, 's', "org.a11y.atspi.Socket"},
               {3, 's', "Unembed"},
               {6, 's', "org.a11y.atspi.Registry"}},
              "(so)", [](Wire& b) { b.Pad(8).Str(":1.9").Str("/org/a11y/atspi/accessible/root"); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        c.write(w);
        const std::string bytes = Finished(w, c.serial);
        EXPECT_EQ(bytes, c.expected) << "ours:\n" << Hex(bytes) << "\nthe wire's:\n" << Hex(c.expected);
        Message m;
        // Runs even when the bytes differed, which tells a wrong layout from one that can't be
        // read at all.
        EXPECT_TRUE(Parse(bytes, m)) << "we read what we write";
    }
}

namespace {

// One value of every type, in containers of every kind, with arrays whose
// padding matters: the same body through the library's writer and by hand.
constexpr const char* kEveryType = "ybnqiuxtdsogva{sv}adaay(ib)";

// The order of the calls is that of kEveryType. A type added here needs its place in that
// signature, in WireEveryType and in ExpectEveryType too.
void WriteEveryType(Writer& w) {
    w.Byte(0xAB);
    w.Boolean(true);
    // From here the integers are picked to show a wrong width or sign: 65000 is too big for a
    // signed 16-bit value, -70000 for 16 bits, 4000000000 for a signed 32-bit one, and the last
    // has the top bit of 64 set.
    w.Int16(-2);
    w.Uint16(65000);
    w.Int32(-70000);
    w.Uint32(4000000000u);
    w.Int64(-5000000000000);
    w.Uint64(0x8000000000000005u);
    w.Double(2.5);
    // Five characters in six bytes: the length on the wire counts bytes.
    w.String("h\xC3\xA9llo");
    w.Path("/a/b_1");
    w.Signature("a{sv}");
    w.OpenVariant("(su)");
    w.OpenStruct();
    w.String("x");
    w.Uint32(9);
    w.Close();
    w.Close();
    w.OpenArray("{sv}");
    w.OpenDictEntry();
    w.String("One");
    w.OpenVariant("i");
    w.Int32(1);
    w.Close();
    w.Close();
    w.OpenDictEntry();
    w.String("Two");
    w.OpenVariant("ad");
    w.OpenArray("d");
    w.Double(0.5);
    // Four closes in a row end, from the inside out, the array of doubles, the variant, the entry
    // and the dictionary.
    w.Close();
    w.Close();
    w.Close();
    w.Close();
    w.OpenArray("d");
    w.Close();
    w.OpenArray("ay");
    w.OpenArray("y");
    w.Byte(1);
    w.Byte(2);
    w.Close();
    w.OpenArray("y");
    w.Close();
    w.Close();
    w.OpenStruct();
    w.Int32(-1);
    w.Boolean(false);
    w.Close();
}

void WireEveryType(Wire& b) {
    // A boolean travels as four bytes, so three bytes of padding follow the single 0xAB. Negative
    // numbers are given as their two's complement: -2 is 0xFFFE.
    b.Byte(0xAB).U32(1).U16(0xFFFE).U16(65000).U32(static_cast<std::uint32_t>(-70000)).U32(4000000000u);
    b.U64(static_cast<std::uint64_t>(-5000000000000)).U64(0x8000000000000005u).Double(2.5);
    b.Str("h\xC3\xA9llo").Str("/a/b_1").Sig("a{sv}");
    // A variant is its signature followed by the value, and the struct inside pads to eight first.
    b.Sig("(su)").Pad(8).Str("x").U32(9);
    const Wire::Array dict = b.OpenArray(8);
    b.Pad(8).Str("One").Sig("i").U32(1);
    b.Pad(8).Str("Two").Sig("ad");
    const Wire::Array inner = b.OpenArray(8);
    b.Double(0.5).CloseArray(inner);
    b.CloseArray(dict);
    b.CloseArray(b.OpenArray(8));
    // The elements are arrays, which begin with a four-byte length, hence the alignment of 4. The
    // outer length comes to 12: 4 and 2 for the first inner array, 2 of padding, and 4 for the
    // empty second one.
    const Wire::Array outer = b.OpenArray(4);
    const Wire::Array first = b.OpenArray(1);
    b.Byte(1).Byte(2).CloseArray(first);
    b.CloseArray(b.OpenArray(1));
    b.CloseArray(outer);
    b.Pad(8).U32(static_cast<std::uint32_t>(-1)).U32(0);
}

// Reads the body back in the order it was written. Enter hands out a reader for a container's
// inside and moves the outer one past the whole container.
void ExpectEveryType(const Message& m) {
    Reader r(m);
    std::uint8_t y = 0;
    bool b = false;
    std::int16_t n = 0;
    std::uint16_t q = 0;
    std::int32_t i = 0;
    std::uint32_t u = 0;
    std::int64_t x = 0;
    std::uint64_t t = 0;
    double d = 0;
    WireText s, o, g;
    // The chain stops at the first read that fails, so no later value is compared after a broken
    // one. Text serves strings, paths and signatures alike.
    ASSERT_TRUE(r.Byte(y) && r.Boolean(b) && r.Int16(n) && r.Uint16(q) && r.Int32(i) && r.Uint32(u) && r.Int64(x) &&
                r.Uint64(t) && r.Double(d) && r.Text(s) && r.Text(o) && r.Text(g));
    EXPECT_EQ(y, 0xAB);
    EXPECT_TRUE(b);
    EXPECT_EQ(n, -2);
    EXPECT_EQ(q, 65000);
    EXPECT_EQ(i, -70000);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(x, -5000000000000);
    EXPECT_EQ(t, 0x8000000000000005u);
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(s.Is("h\xC3\xA9llo"));
    EXPECT_TRUE(o.Is("/a/b_1"));
    EXPECT_TRUE(g.Is("a{sv}"));

    ASSERT_EQ(r.Type(), 'v');
    // The signature is that of the next value alone, not of all that is left, which would be
    // va{sv}adaay(ib).
    EXPECT_EQ(std::string(r.Signature().data, r.Signature().size), "v");
    Reader variant, st;
    ASSERT_TRUE(r.Enter(variant));
    EXPECT_EQ(std::string(variant.Signature().data, variant.Signature().size), "(su)");
    ASSERT_TRUE(variant.Enter(st));
    ASSERT_TRUE(st.Text(s) && st.Uint32(u));
    EXPECT_TRUE(s.Is("x"));
    EXPECT_EQ(u, 9u);
    // Type 0 marks the end, of the struct and then of the variant around it.
    EXPECT_EQ(st.Type(), 0);
    EXPECT_EQ(variant.Type(), 0);

    Reader dict, entry, value, doubles;
    ASSERT_TRUE(r.Enter(dict));
    ASSERT_EQ(dict.Type(), '{');
    ASSERT_TRUE(dict.Enter(entry) && entry.Text(s) && entry.Enter(value) && value.Int32(i));
    EXPECT_TRUE(s.Is("One"));
    EXPECT_EQ(i, 1);
    // The readers for the first entry are used again: Enter sets them up afresh.
    ASSERT_TRUE(dict.Enter(entry) && entry.Text(s) && entry.Enter(value) && value.Enter(doubles) && doubles.Double(d));
    EXPECT_TRUE(s.Is("Two"));
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(doubles.Type(), 0);
    EXPECT_EQ(dict.Type(), 0);

    Reader empty;
    ASSERT_TRUE(r.Enter(empty));
    EXPECT_EQ(empty.Type(), 0) << "an empty array has nothing to read";

    Reader arrays, bytes;
    ASSERT_TRUE(r.Enter(arrays));
    ASSERT_TRUE(arrays.Enter(bytes));
    std::uint8_t one = 0, two = 0;
    ASSERT_TRUE(bytes.Byte(one) && bytes.Byte(two));
    EXPECT_EQ(one, 1);
    EXPECT_EQ(two, 2);
    EXPECT_EQ(bytes.Type(), 0);
    ASSERT_TRUE(arrays.Enter(bytes));
    EXPECT_EQ(bytes.Type(), 0);
    EXPECT_EQ(arrays.Type(), 0);

    Reader last;
    ASSERT_TRUE(r.Enter(last) && last.Int32(i) && last.Boolean(b));
    EXPECT_EQ(i, -1);
    EXPECT_FALSE(b);
    EXPECT_EQ(r.Type(), 0);
    EXPECT_FALSE(r.Skip()) << "nothing after the end";
}

}  // namespace

TEST(DBusWire, EveryTypeGoesThereAndBackInBothByteOrders) {
    Writer w;
    w.Signal("/a", "a.b", "C");
    WriteEveryType(w);
    const std::string ours = Finished(w, 3);

    const auto byHand = [](char endian) {
        MessageParts s;
        s.endian = endian;
        s.type = 4;
        s.serial = 3;
        s.fields = {{1, 'o', "/a"}, {2, 's', "a.b"}, {3, 's', "C"}};
        s.signature = kEveryType;
        // The same body function serves both byte orders; the builder swaps the bytes according to
        // endian.
        s.body = WireEveryType;
        return s.Bytes();
    };
    EXPECT_EQ(ours, byHand('l')) << "ours:\n" << Hex(ours) << "\nby hand:\n" << Hex(byHand('l'));
    // The writer's own message is the little-endian sample, and the big-endian one has to be laid
    // out by hand.
    for (const std::string& bytes : {ours, byHand('B')}) {
        SCOPED_TRACE(bytes[0] == 'B' ? "big-endian" : "little-endian");
        Message m;
        ASSERT_TRUE(Parse(bytes, m));
        EXPECT_EQ(m.type, kov::atspi::kSignal);
        EXPECT_EQ(m.serial, 3u);
        EXPECT_TRUE(m.signature.Is(kEveryType));
        EXPECT_TRUE(m.path.Is("/a") && m.interface.Is("a.b") && m.member.Is("C"));
        ExpectEveryType(m);
    }
}

TEST(DBusWire, WhatTheWireWouldNotCarryIsNeverWritten) {
    // The calls on the writer report nothing themselves; a mistake in one has to surface when the
    // message is finished.
    const struct {
        const char* what;
        std::function<void(Writer&)> write;
    } cases[] = {
        {"a string that isn't UTF-8", [](Writer& w) { w.String("\xFF"); }},
        {"a string with a NUL inside", [](Writer& w) { w.String("a\0b", 3); }},
        {"an object path that isn't one", [](Writer& w) { w.Path("a/b"); }},
        {"an array of no complete type", [](Writer& w) {
             w.OpenArray("(s");
             w.Close();
         }},
        {"an empty struct", [](Writer& w) {
             w.OpenStruct();
             w.Close();
         }},
        {"a variant with two values", [](Writer& w) {
             w.OpenVariant("i");
             w.Int32(1);
             w.Int32(2);
             w.Close();
         }},
        {"a container left open", [](Writer& w) { w.OpenArray("s"); }},
        {"a close with nothing open", [](Writer& w) { w.Close(); }},
        {"a body past the size cap", [](Writer& w) {
             // The string alone is as long as the cap, so its length and terminator take the body
             // past it.
             const std::string big(kov::atspi::kMaxMessage, 'x');
             w.String(big.c_str(), big.size());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        // A valid header first, so that the body is the one reason for a refusal.
        w.Signal("/a", "a.b", "C");
        c.write(w);
        kov::atspi::Bytes out;
        // Bytes already waiting in the buffer show whether a refused message leaves part of itself
        // behind.
        out.Append("kept", 4);
        EXPECT_FALSE(w.Finish(1, out));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), "kept") << "the queue is untouched";
    }
}

TEST(DBusWire, AMalformedMessageIsRefusedWhole) {
    Message m;
    ASSERT_TRUE(Parse(MessageParts().Bytes(), m)) << "the messages below are this one, wrong in one place";
    for (const kovtest::Malformed& c : kovtest::MalformedMessages()) {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_FALSE(kov::atspi::ParseMessage(data, c.bytes.size(), m));
        // The length is also asked of the bytes as a stream would deliver them: a complete but
        // wrong message must not make the receiver wait for more, while a cut one must.
        const std::size_t length = kov::atspi::MessageLength(data, c.bytes.size());
        if (c.whole) {
            EXPECT_TRUE(length == kov::atspi::kNotAMessage || length == c.bytes.size()) << "seen wrong at once";
        } else {
            EXPECT_GT(length, c.bytes.size()) << "more is awaited";
        }
    }
}

TEST(DBusWire, NamesAndTextsAreCheckedAsTheWireDefinesThem) {
    using namespace kov::atspi;
    const auto is = [](bool (*check)(const char*, std::size_t), const std::string& s) { return check(s.data(), s.size()); };
    // Characters of four, three and two bytes.
    EXPECT_TRUE(is(ValidUtf8, "\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9"));
    EXPECT_TRUE(is(ValidUtf8, "\xEF\xBF\xBF"));  // a noncharacter is still a character
    // An overlong form: these three bytes would decode to U+07FF, which fits in two.
    EXPECT_FALSE(is(ValidUtf8, "\xE0\x9F\xBF"));
    EXPECT_TRUE(is(ValidObjectPath, "/"));
    EXPECT_TRUE(is(ValidBusName, ":1.42"));
    EXPECT_TRUE(is(ValidBusName, "org.a11y.atspi.Registry"));
    EXPECT_TRUE(is(ValidBusName, "org.a-b.c_d"));
    // An element of a well-known name can't start with a digit, while in a unique name, one
    // starting with a colon, it can.
    EXPECT_FALSE(is(ValidBusName, "org.1a"));
    EXPECT_TRUE(is(ValidBusName, ":1.1a-"));
    EXPECT_TRUE(is(ValidSignature, ""));
    // Thirty-two arrays deep is the most a signature may nest.
    EXPECT_TRUE(is(ValidSignature, std::string(32, 'a') + "y"));
    EXPECT_TRUE(is(ValidSignature, "a{s(a{sv}i)}"));
    // A signature's length is a single byte, so 255 is the longest there can be.
    EXPECT_FALSE(is(ValidSignature, std::string(256, 'y')));
    EXPECT_TRUE(is(ValidInterface, "org.a11y.atspi.Event.Object"));
    EXPECT_TRUE(is(ValidMember, "_Get2"));
}
