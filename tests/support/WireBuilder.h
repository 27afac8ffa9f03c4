// SPDX-License-Identifier: MIT
// D-Bus messages built byte by byte, in either byte order, as the tests want
// them: right, or wrong in one place. Written apart from the library's own
// writer, so that the two can be held against each other.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kovtest {

// Values laid out with the wire's alignment, from the start of `bytes`.
struct Wire {
    explicit Wire(bool bigEndian = false) : big(bigEndian) {}
    std::string bytes;
    bool big;

    Wire& Pad(std::size_t alignment) {
        while (bytes.size() % alignment != 0) bytes += '\0';
        return *this;
    }
    Wire& Number(std::uint64_t v, std::size_t size) {
        Pad(size);
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t shift = big ? size - 1 - i : i;
            bytes += static_cast<char>((v >> (8 * shift)) & 0xFF);
        }
        return *this;
    }
    Wire& Byte(std::uint8_t v) { return Number(v, 1); }
    Wire& U16(std::uint16_t v) { return Number(v, 2); }
    Wire& U32(std::uint32_t v) { return Number(v, 4); }
    Wire& U64(std::uint64_t v) { return Number(v, 8); }
    Wire& Double(double d) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        return U64(bits);
    }
    // A string or object path: its length, its bytes, a NUL.
    Wire& Str(const std::string& s) {
        U32(static_cast<std::uint32_t>(s.size()));
        bytes += s;
        bytes += '\0';
        return *this;
    }
    Wire& Sig(const std::string& s) {
        Byte(static_cast<std::uint8_t>(s.size()));
        bytes += s;
        bytes += '\0';
        return *this;
    }
    Wire& Raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // An array: its length, patched in by CloseArray, and the padding to its
    // first element, which comes even when it has none.
    struct Array {
        std::size_t lengthAt, start;
    };
    Array OpenArray(std::size_t elementAlignment) {
        U32(0);
        const std::size_t lengthAt = bytes.size() - 4;
        Pad(elementAlignment);
        return {lengthAt, bytes.size()};
    }
    Wire& CloseArray(const Array& a) {
        const std::uint32_t n = static_cast<std::uint32_t>(bytes.size() - a.start);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t shift = big ? 3 - i : i;
            bytes[a.lengthAt + i] = static_cast<char>((n >> (8 * shift)) & 0xFF);
        }
        return *this;
    }
};

// A message's parts, each of which a test may get wrong.
struct MessageParts {
    struct Field {
        std::uint8_t code;
        char type;  // 's', 'o', 'g' or 'u'
        std::string text;
        std::uint32_t number = 0;
    };
    char endian = 'l';
    std::uint8_t type = 1;  // a method call
    std::uint8_t flags = 0;
    std::uint8_t version = 1;
    std::uint32_t serial = 7;
    std::vector<Field> fields = {{1, 'o', "/org/a11y/atspi/accessible/root"},
                                 {2, 's', "org.a11y.atspi.Accessible"},
                                 {3, 's', "GetChildren"},
                                 {7, 's', ":1.5"}};
    std::string signature;                // no SIGNATURE field when empty
    std::function<void(Wire&)> body;      // written from an 8-aligned start
    long bodyLength = -1, fieldsLength = -1;  // -1: the true ones
    bool dirtyHeaderPadding = false;      // a 1 where the header's padding is
    std::size_t cut = 0;                  // bytes taken off the end

    std::string Bytes() const {
        const bool big = endian == 'B';
        Wire fieldsWire(big);
        // The header's fields start at offset 16, which is 8-aligned: their
        // alignment counts from 0 here as well.
        std::vector<Field> all = fields;
        if (!signature.empty()) all.push_back({8, 'g', signature});
        for (const Field& f : all) {
            fieldsWire.Pad(8).Byte(f.code).Sig(std::string(1, f.type));
            if (f.type == 'u') {
                fieldsWire.U32(f.number);
            } else if (f.type == 'g') {
                fieldsWire.Sig(f.text);
            } else {
                fieldsWire.Str(f.text);
            }
        }
        Wire bodyWire(big);
        if (body) body(bodyWire);
        Wire m(big);
        m.Byte(static_cast<std::uint8_t>(endian)).Byte(type).Byte(flags).Byte(version);
        m.U32(bodyLength >= 0 ? static_cast<std::uint32_t>(bodyLength) : static_cast<std::uint32_t>(bodyWire.bytes.size()));
        m.U32(serial);
        m.U32(fieldsLength >= 0 ? static_cast<std::uint32_t>(fieldsLength)
                                : static_cast<std::uint32_t>(fieldsWire.bytes.size()));
        m.Raw(fieldsWire.bytes);
        const std::size_t padAt = m.bytes.size();
        m.Pad(8);
        if (dirtyHeaderPadding && m.bytes.size() > padAt) m.bytes[padAt] = 1;
        m.Raw(bodyWire.bytes);
        std::string out = m.bytes;
        out.resize(out.size() - (cut < out.size() ? cut : out.size()));
        return out;
    }
};

}  // namespace kovtest
