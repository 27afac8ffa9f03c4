// SPDX-License-Identifier: MIT
// D-Bus messages as the socket carries them. What the bus sends is untrusted:
// a message is checked whole (its header, its signature, every value against
// it) before anything reads it, and one that fails is never looked at again.
// What we write is little-endian; what we read may be either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kov::atspi {

// A message larger than this closes the connection: the tree's calls and
// answers are a few hundred bytes, and nothing on the accessibility bus
// needs more. (The wire allows 128 MiB.)
inline constexpr std::size_t kMaxMessage = 256 * 1024;
// What the wire allows of an array's bytes; our cap is far below it.
inline constexpr std::size_t kMaxArrayBytes = 64 * 1024 * 1024;
// Nesting: per signature, as the wire allows; for a value with variants inside
// variants, the wire's total of 64 containers.
inline constexpr int kMaxArrayNesting = 32;
inline constexpr int kMaxStructNesting = 32;
inline constexpr int kMaxValueDepth = 64;
inline constexpr std::size_t kMaxSignature = 255;
inline constexpr std::size_t kMaxName = 255;

// A growing buffer that never passes its limit; false when it would, or when
// memory is short.
class Bytes {
public:
    explicit Bytes(std::size_t limit = kMaxMessage) noexcept : limit_(limit) {}
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    const std::uint8_t* data() const noexcept { return data_.get(); }
    std::uint8_t* data() noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool Append(const void* bytes, std::size_t n) noexcept;
    bool AppendZeros(std::size_t n) noexcept;
    // Zeros up to a multiple of `alignment` from the start.
    bool Pad(std::size_t alignment) noexcept { return AppendZeros((alignment - size_ % alignment) % alignment); }
    // Room for `n` more bytes at data() + size(); Grew(m) takes m <= n of them.
    bool Reserve(std::size_t n) noexcept;
    std::size_t Room() const noexcept { return capacity_ - size_; }
    void Grew(std::size_t n) noexcept { size_ += n; }
    // Forgets the first n bytes.
    void DropFront(std::size_t n) noexcept;
    void Truncate(std::size_t n) noexcept {
        if (n < size_) size_ = n;
    }
    void Clear() noexcept { size_ = 0; }
    void Release() noexcept;

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t limit_;
};

// A string, object path or signature inside a message, NUL-terminated there.
struct WireText {
    const char* data = "";
    std::size_t size = 0;
    bool Is(const char* s) const noexcept;
};

inline constexpr std::uint8_t kMethodCall = 1;
inline constexpr std::uint8_t kMethodReturn = 2;
inline constexpr std::uint8_t kError = 3;
inline constexpr std::uint8_t kSignal = 4;
inline constexpr std::uint8_t kNoReplyExpected = 0x1;

// A checked message; its texts and body point into the bytes it was read from.
struct Message {
    std::uint8_t type = 0;  // a type we don't know is kept, to be ignored
    std::uint8_t flags = 0;
    bool bigEndian = false;
    std::uint32_t serial = 0;
    std::uint32_t replySerial = 0;  // 0: none
    WireText path, interface, member, errorName, destination, sender, signature;
    const std::uint8_t* start = nullptr;  // the message's first byte: alignment counts from it
    std::size_t bodyAt = 0;
    std::size_t size = 0;
};

// What MessageLength says of bytes that can't begin a message we take.
inline constexpr std::size_t kNotAMessage = static_cast<std::size_t>(-1);
// The length of the message that `data` begins with, from its fixed part: 0
// while that hasn't all come, kNotAMessage when it's wrong or too large.
std::size_t MessageLength(const std::uint8_t* data, std::size_t n) noexcept;
// Checks the message of exactly `size` bytes; false when anything in it is wrong.
bool ParseMessage(const std::uint8_t* data, std::size_t size, Message& out) noexcept;

bool ValidUtf8(const char* s, std::size_t n) noexcept;
bool ValidSignature(const char* s, std::size_t n) noexcept;
bool ValidObjectPath(const char* s, std::size_t n) noexcept;
bool ValidInterface(const char* s, std::size_t n) noexcept;  // error names too
bool ValidMember(const char* s, std::size_t n) noexcept;
bool ValidBusName(const char* s, std::size_t n) noexcept;

// Reads a checked message's arguments in order.
class Reader {
public:
    Reader() noexcept = default;
    explicit Reader(const Message& message) noexcept;
    // The next value's type code ('a', 'v', '(' and '{' for containers); 0 at the end.
    char Type() noexcept;
    // The next value's complete type as the signature has it (not NUL-terminated there).
    WireText Signature() noexcept;
    bool Byte(std::uint8_t& v) noexcept;
    bool Boolean(bool& v) noexcept;
    bool Int16(std::int16_t& v) noexcept;
    bool Uint16(std::uint16_t& v) noexcept;
    bool Int32(std::int32_t& v) noexcept;
    bool Uint32(std::uint32_t& v) noexcept;
    bool Int64(std::int64_t& v) noexcept;
    bool Uint64(std::uint64_t& v) noexcept;
    bool Double(double& v) noexcept;
    bool Text(WireText& v) noexcept;  // a string, object path or signature
    // Into the container that comes next; this reader moves past it.
    bool Enter(Reader& inside) noexcept;
    bool Skip() noexcept;

private:
    bool Fixed(char type, std::size_t size, std::uint64_t& bits) noexcept;
    template <class T>
    bool Number(char type, std::size_t size, T& v) noexcept;
    void Stop() noexcept;

    const std::uint8_t* base_ = nullptr;
    std::size_t at_ = 0, end_ = 0;
    bool big_ = false;
    const char* signature_ = "";  // the types this reader goes through
    const char* next_ = "";
    const char* signatureEnd_ = "";
    bool repeats_ = false;  // an array's elements: the signature over again
    int depth_ = 0;
};

// Builds one message at a time. A text, name or nesting that the wire
// wouldn't carry makes Ok() false, and Finish refuses the message.
class Writer {
public:
    Writer() noexcept = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Each begins a new message.
    void MethodCall(const char* destination, const char* path, const char* interface, const char* member) noexcept;
    void Signal(const char* path, const char* interface, const char* member) noexcept;
    void Return(const Message& call) noexcept;
    // An error, with its text as the argument.
    void Error(const Message& call, const char* name, const char* text) noexcept;
    void NoReplyExpected() noexcept { flags_ |= kNoReplyExpected; }

    void Byte(std::uint8_t v) noexcept;
    void Boolean(bool v) noexcept;
    void Int16(std::int16_t v) noexcept;
    void Uint16(std::uint16_t v) noexcept;
    void Int32(std::int32_t v) noexcept;
    void Uint32(std::uint32_t v) noexcept;
    void Int64(std::int64_t v) noexcept;
    void Uint64(std::uint64_t v) noexcept;
    void Double(double v) noexcept;
    void String(const char* s) noexcept;
    void String(const char* s, std::size_t n) noexcept;
    void Path(const char* s) noexcept;
    void Signature(const char* s) noexcept;
    // Containers: an array of one complete type, a variant holding one.
    void OpenArray(const char* elementSignature) noexcept;
    void OpenVariant(const char* signature) noexcept;
    void OpenStruct() noexcept;
    void OpenDictEntry() noexcept;
    void Close() noexcept;
    // A (bus name, object path) pair, as AT-SPI names an object.
    void Reference(const char* name, const char* path) noexcept;

    bool Ok() const noexcept { return ok_; }
    // Appends the whole message under this serial; `out` is left as it was when false.
    bool Finish(std::uint32_t serial, Bytes& out) noexcept;

private:
    struct Level {
        char type;
        std::size_t lengthAt;  // arrays: where their length goes
        std::size_t start;     // arrays: their first element
        int values;
        bool records;  // its values' types go into the body's signature
    };
    static constexpr int kMostLevels = 16;

    void Begin(std::uint8_t type) noexcept;
    void Field(std::uint8_t code, char type, const char* text, std::size_t n) noexcept;
    void FieldSerial(std::uint32_t serial) noexcept;
    void Value(char type) noexcept;  // before each value: counts it and records its type
    void Fixed(char type, std::size_t size, std::uint64_t bits) noexcept;
    void Text(char type, const char* s, std::size_t n) noexcept;
    void Record(const char* s, std::size_t n) noexcept;
    bool Open(char type, const char* signature) noexcept;

    std::uint8_t type_ = 0;
    std::uint8_t flags_ = 0;
    Bytes fields_;  // the header's fields; they start 8-aligned in the message
    Bytes body_;
    char signature_[kMaxSignature + 1] = {};
    std::size_t signatureLength_ = 0;
    Level levels_[kMostLevels] = {};
    int depth_ = 0;
    bool ok_ = false;
};

}  // namespace kov::atspi
