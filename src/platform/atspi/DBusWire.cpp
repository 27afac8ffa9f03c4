// SPDX-License-Identifier: MIT
#include "platform/atspi/DBusWire.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace kov::atspi {

// ---- bytes --------------------------------------------------------------------------

bool Bytes::Reserve(std::size_t n) noexcept {
    // Written as a subtraction so that size_ + n can't wrap: with a limit of 100, 90 bytes held
    // and 20 wanted, 90 > 100 - 20 refuses. Past this line the sum is known to fit the limit.
    if (n > limit_ || size_ > limit_ - n) return false;
    if (size_ + n <= capacity_) return true;
    // Capacity doubles from 256, so that many small appends copy little: for 1000 bytes it goes
    // 256, 512, 1024. Where doubling would pass the limit it becomes the limit itself, which is
    // enough by the test above, so the loop ends.
    std::size_t grown = capacity_ < 256 ? 256 : capacity_;
    while (grown < size_ + n) grown = grown > limit_ / 2 ? limit_ : grown * 2;
    // The old buffer is replaced only after the copy, so a failed allocation leaves the contents
    // as they were.
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[grown]);
    if (!bigger) return false;
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = grown;
    return true;
}

// The source must not lie in this same buffer: Reserve may free the old storage before the copy is
// made.
bool Bytes::Append(const void* bytes, std::size_t n) noexcept {
    // Returning early also keeps null pointers away from memcpy, for an empty source or a buffer
    // with no storage yet.
    if (n == 0) return true;
    if (!Reserve(n)) return false;
    std::memcpy(data_.get() + size_, bytes, n);
    size_ += n;
    return true;
}

bool Bytes::AppendZeros(std::size_t n) noexcept {
    if (n == 0) return true;
    if (!Reserve(n)) return false;
    std::memset(data_.get() + size_, 0, n);
    size_ += n;
    return true;
}

void Bytes::DropFront(std::size_t n) noexcept {
    if (n >= size_) {
        size_ = 0;
        return;
    }
    // The two ranges can overlap, so this has to be memmove. The capacity stays for later appends.
    std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
}

void Bytes::Release() noexcept {
    data_.reset();
    size_ = capacity_ = 0;
}

bool WireText::Is(const char* s) const noexcept {
    return s != nullptr && std::strlen(s) == size && std::memcmp(data, s, size) == 0;
}

// ---- names and texts ----------------------------------------------------------------

namespace {

bool Alpha(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool Digit(char c) noexcept { return c >= '0' && c <= '9'; }

// strchr also finds the terminating NUL, so a zero character must be ruled out first.
bool Basic(char c) noexcept { return c != 0 && std::strchr("ybnqiuxtdsog", c) != nullptr; }

// A variant starts with its signature's length byte and so needs no alignment, while structs and
// dict entries start on 8 whatever they hold.
std::size_t AlignmentOf(char type) noexcept {
    switch (type) {
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u':
    case 's':
    case 'o':
    case 'a': return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: return 1;  // y, g, v
    }
}

// At 13 with an alignment of 8 this is (8 - 5) % 8 = 3; the outer remainder turns the 8 of an
// already aligned offset into 0.
std::size_t Padding(std::size_t at, std::size_t alignment) noexcept { return (alignment - at % alignment) % alignment; }

// Past one complete type at s (or a dict entry, as an array's element); null
// when there is none. Unix descriptors ('h') are no type of ours: we never
// offer to take them.
const char* CompleteType(const char* s, const char* end, int arrays, int structs, bool entry = false) noexcept {
    // The nesting counts are passed by value, so they measure how deep this branch is and not how
    // many containers the signature has; they also bound the recursion. For "a{sv}i" the result
    // points at the "i".
    if (s == end) return nullptr;
    const char c = *s;
    if (Basic(c) || c == 'v') return s + 1;
    if (c == 'a') {
        if (++arrays > kMaxArrayNesting) return nullptr;
        return CompleteType(s + 1, end, arrays, structs, true);
    }
    // `entry` is passed as true right after an "a" and not on to the types inside, so a dict entry
    // is accepted as an array's direct element but not, say, as a struct's member.
    if (c == '{' && entry) {
        if (++structs > kMaxStructNesting) return nullptr;
        ++s;
        // A dict entry is one basic key and then exactly one complete type; the brace check below
        // refuses a third.
        if (s == end || !Basic(*s)) return nullptr;
        s = CompleteType(s + 1, end, arrays, structs);
        if (s == nullptr || s == end || *s != '}') return nullptr;
        return s + 1;
    }
    if (c == '(') {
        if (++structs > kMaxStructNesting) return nullptr;
        ++s;
        if (s == end || *s == ')') return nullptr;
        while (s != end && *s != ')') {
            s = CompleteType(s, end, arrays, structs);
            if (s == nullptr) return nullptr;
        }
        return s == end ? nullptr : s + 1;
    }
    return nullptr;
}

// Asks for the type to end exactly at n: "ai" passes, but "ii" doesn't, as its first type ends
// after one character.
bool SingleCompleteType(const char* s, std::size_t n, bool entry = false) noexcept {
    return n != 0 && n <= kMaxSignature && CompleteType(s, s + n, 0, 0, entry) == s + n;
}

// Shifting gives little-endian bytes on any host, which is the order Finish declares in the
// header.
void Put32(std::uint8_t* p, std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool Append32(Bytes& b, std::uint32_t v) noexcept {
    std::uint8_t bytes[4];
    Put32(bytes, v);
    return b.Append(bytes, 4);
}

// Dot-separated elements, at least two, of characters that `first` and `rest` accept.
template <class First, class Rest>
bool DottedName(const char* s, std::size_t n, First first, Rest rest) noexcept {
    if (n == 0 || n > kMaxName) return false;
    int elements = 0;
    std::size_t i = 0;
    for (;;) {
        // `first` is applied at the start of each element, so an empty element fails here: "a..b"
        // on its second dot, and "a." because the text has run out.
        if (i == n || !first(s[i])) return false;
        ++i;
        while (i < n && rest(s[i])) ++i;
        ++elements;
        if (i == n) return elements >= 2;
        if (s[i] != '.') return false;
        ++i;
    }
}

}  // namespace

bool ValidUtf8(const char* text, std::size_t n) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        // Only the second byte's range depends on the first byte; later ones are any 80 to BF.
        // Lead bytes C0 and C1 could only begin overlong forms, so the two-byte case starts at C2.
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;   // no overlong forms
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        // Since i < n, the subtraction can't wrap. It must come before the reads below, which go
        // up to s[i + extra].
        if (n - i - 1 < extra) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Any number of complete types in a row, none included, so an empty signature is valid.
bool ValidSignature(const char* s, std::size_t n) noexcept {
    if (n > kMaxSignature) return false;
    const char* end = s + n;
    while (s != end) {
        s = CompleteType(s, end, 0, 0);
        if (s == nullptr) return false;
    }
    return true;
}

bool ValidObjectPath(const char* s, std::size_t n) noexcept {
    if (n == 0 || s[0] != '/') return false;
    if (n == 1) return true;
    // The root "/" has already been accepted; any other path may not end in a slash. With the
    // doubled slash refused below, no element can be empty.
    if (s[n - 1] == '/') return false;
    for (std::size_t i = 1; i < n; ++i) {
        if (s[i] == '/') {
            if (s[i - 1] == '/') return false;
        } else if (!Alpha(s[i]) && !Digit(s[i])) {
            return false;
        }
    }
    return true;
}

bool ValidInterface(const char* s, std::size_t n) noexcept {
    return DottedName(s, n, Alpha, [](char c) { return Alpha(c) || Digit(c); });
}

bool ValidMember(const char* s, std::size_t n) noexcept {
    if (n == 0 || n > kMaxName || !Alpha(s[0])) return false;
    for (std::size_t i = 1; i < n; ++i) {
        if (!Alpha(s[i]) && !Digit(s[i])) return false;
    }
    return true;
}

bool ValidBusName(const char* s, std::size_t n) noexcept {
    const auto rest = [](char c) { return Alpha(c) || Digit(c) || c == '-'; };
    // Unique names such as ":1.42" may have elements that start with a digit, so `rest` is used
    // for both positions. The whole length is tested here because DottedName sees one character
    // less.
    if (n != 0 && s[0] == ':') return n <= kMaxName && DottedName(s + 1, n - 1, rest, rest);
    return DottedName(s, n, [](char c) { return Alpha(c) || c == '-'; }, rest);
}

// ---- reading ------------------------------------------------------------------------

namespace {

// Where a check or a read has got to in a message.
struct Cursor {
    // Offsets count from the start of the message, not of the body or a container, because
    // alignment does. The unsigned `end - at` used throughout relies on at never passing end.
    const std::uint8_t* base;
    std::size_t at, end;
    bool big;

    // Padding is zeros, and stays within the end.
    bool Align(std::size_t alignment) noexcept {
        const std::size_t pad = Padding(at, alignment);
        if (pad > end - at) return false;
        for (std::size_t i = 0; i < pad; ++i) {
            if (base[at + i] != 0) return false;
        }
        at += pad;
        return true;
    }
    bool Bits(std::size_t size, std::uint64_t& bits) noexcept {
        // The size serves as the alignment too, as fixed-size D-Bus types are aligned to their own
        // width.
        if (!Align(size) || size > end - at) return false;
        bits = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // For the bytes 00 00 01 02, big-endian puts 01 at shift 1 and 02 at shift 0, which
            // gives 258.
            const std::size_t shift = big ? size - 1 - i : i;
            bits |= static_cast<std::uint64_t>(base[at + i]) << (8 * shift);
        }
        at += size;
        return true;
    }
    bool U32(std::uint32_t& v) noexcept {
        std::uint64_t bits = 0;
        if (!Bits(4, bits)) return false;
        v = static_cast<std::uint32_t>(bits);
        return true;
    }
};

// Checks no bounds; the callers have made sure of the 16 header bytes.
std::uint32_t Get32(const std::uint8_t* p, bool big) noexcept {
    return big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
               : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

// A string or object path (a 32-bit length) or a signature (an 8-bit one),
// NUL-terminated, each checked as its type requires.
bool ReadText(Cursor& c, char type, WireText& out) noexcept {
    std::size_t n = 0;
    if (type == 'g') {
        if (c.at == c.end) return false;
        n = c.base[c.at++];
    } else {
        std::uint32_t length = 0;
        if (!c.U32(length)) return false;
        n = length;
    }
    // With >= there is room left for the NUL as well: with 4 bytes left, a length of 3 passes and
    // a length of 4 doesn't.
    if (n >= c.end - c.at || c.base[c.at + n] != 0) return false;
    const char* s = reinterpret_cast<const char*>(c.base + c.at);
    if (std::memchr(s, 0, n) != nullptr) return false;
    const bool valid = type == 'g' ? ValidSignature(s, n) : type == 'o' ? ValidObjectPath(s, n) : ValidUtf8(s, n);
    if (!valid) return false;
    // The text points into the message's own bytes, so it lasts only as long as they do.
    out.data = s;
    out.size = n;
    c.at += n + 1;
    return true;
}

// Checks one value of the complete type at `type` (a valid signature) and
// moves past both.
bool Walk(Cursor& c, const char*& type, const char* end, int depth) noexcept {
    // Signature nesting limits don't cover variants, since each brings a new signature in the
    // data. This depth counts them along with arrays and structs, and so bounds the recursion.
    if (depth > kMaxValueDepth) return false;
    const char t = *type++;
    std::uint64_t bits = 0;
    WireText text;
    switch (t) {
    case 'y': return c.Bits(1, bits);
    case 'b': return c.Bits(4, bits) && bits <= 1;
    case 'n':
    case 'q': return c.Bits(2, bits);
    case 'i':
    case 'u': return c.Bits(4, bits);
    case 'x':
    case 't':
    case 'd': return c.Bits(8, bits);
    case 's':
    case 'o':
    case 'g': return ReadText(c, t, text);
    case 'v': {
        // A variant holds one value, so a signature such as "ii" or an empty one is refused. The
        // value is then walked by that signature, while the caller's `type` has just moved past
        // the "v".
        if (!ReadText(c, 'g', text) || !SingleCompleteType(text.data, text.size)) return false;
        const char* inner = text.data;
        return Walk(c, inner, text.data + text.size, depth + 1);
    }
    case '(':
    case '{': {
        if (!c.Align(8)) return false;
        const char close = t == '(' ? ')' : '}';
        while (*type != close) {
            if (!Walk(c, type, end, depth + 1)) return false;
        }
        ++type;
        return true;
    }
    case 'a': {
        std::uint32_t length = 0;
        if (!c.U32(length) || length > kMaxArrayBytes) return false;
        const char* element = type;
        // Starts from the "a" itself, so that a dict entry is allowed as the element. The result
        // is needed even for an empty array, where no element is walked to move `type` on.
        const char* after = CompleteType(type - 1, end, 0, 0);
        // The padding up to the first element is there even when the array is empty, and the
        // length doesn't include it; hence the length is compared with what is left only
        // afterwards.
        if (after == nullptr || !c.Align(AlignmentOf(*element))) return false;
        if (length > c.end - c.at) return false;
        // Keeps the message's base, so alignment still works, but ends where the array does: an
        // element that would cross that end fails. Each value takes at least one byte, so the loop
        // stops exactly at the end.
        Cursor inside{c.base, c.at, c.at + length, c.big};
        while (inside.at < inside.end) {
            const char* each = element;
            if (!Walk(inside, each, after, depth + 1)) return false;
        }
        c.at = inside.end;
        type = after;
        return true;
    }
    default: return false;
    }
}

constexpr std::uint8_t kFieldPath = 1, kFieldInterface = 2, kFieldMember = 3, kFieldErrorName = 4,
                       kFieldReplySerial = 5, kFieldDestination = 6, kFieldSender = 7, kFieldSignature = 8,
                       kFieldUnixFds = 9;
// The type each known header field must have.
constexpr char kFieldTypes[] = {0, 'o', 's', 's', 's', 'u', 's', 's', 'g', 'u'};

}  // namespace

std::size_t MessageLength(const std::uint8_t* data, std::size_t n) noexcept {
    // Zero asks the caller for more bytes, whereas kNotAMessage says that the ones it has can't
    // begin a message.
    if (n < 16) return 0;
    if ((data[0] != 'l' && data[0] != 'B') || data[3] != 1) return kNotAMessage;
    const bool big = data[0] == 'B';
    const std::size_t body = Get32(data + 4, big);
    const std::size_t fields = Get32(data + 12, big);
    // Bounding both lengths before adding them keeps the sum from wrapping where size_t is 32
    // bits.
    if (body > kMaxMessage || fields > kMaxMessage) return kNotAMessage;
    // With 61 bytes of fields and a body of 10, the header ends at 77, 3 bytes of padding bring it
    // to 80, and the total is 90.
    const std::size_t total = 16 + fields + Padding(16 + fields, 8) + body;
    return total > kMaxMessage ? kNotAMessage : total;
}

bool ParseMessage(const std::uint8_t* data, std::size_t size, Message& m) noexcept {
    // Fills `m` as it goes, so after a false return it may be partly set and must not be used. On
    // success its texts point into `data`, which has to outlive it.
    m = Message{};
    const std::size_t length = MessageLength(data, size);
    // Takes exactly one whole message: both a short buffer and extra bytes after the message are
    // refused.
    if (length == 0 || length != size) return false;
    m.bigEndian = data[0] == 'B';
    m.type = data[1];
    m.flags = data[2];
    m.serial = Get32(data + 8, m.bigEndian);
    m.start = data;
    m.size = size;
    if (m.type == 0 || m.serial == 0) return false;

    Cursor fields{data, 16, 16 + Get32(data + 12, m.bigEndian), m.bigEndian};
    // One bit per known field code, used to refuse duplicates here and to test for required fields
    // below.
    unsigned seen = 0;
    std::uint32_t descriptors = 0;
    while (fields.at < fields.end) {
        std::uint64_t code = 0;
        WireText type;
        // Each field is a struct of a code byte and a variant, so it is aligned to 8 and carries
        // its type's signature before the value.
        if (!fields.Align(8) || !fields.Bits(1, code) || code == 0 || !ReadText(fields, 'g', type) ||
            !SingleCompleteType(type.data, type.size)) {
            return false;
        }
        // The table's elements are one byte, so its size is its count, 10: codes 1 to 9 are known.
        if (code >= sizeof kFieldTypes) {
            // Unknown fields are skipped, once checked.
            const char* t = type.data;
            if (!Walk(fields, t, type.data + type.size, 1)) return false;
            continue;
        }
        if (type.size != 1 || type.data[0] != kFieldTypes[code] || (seen & (1u << code)) != 0) return false;
        seen |= 1u << code;
        // Indexed by field code. The null slots aren't reached: code 0 was refused above, and 5
        // and 9 hold numbers and take the other branch.
        WireText* texts[] = {nullptr,        &m.path,        &m.interface, &m.member, &m.errorName,
                             nullptr,        &m.destination, &m.sender,    &m.signature};
        if (code == kFieldReplySerial || code == kFieldUnixFds) {
            std::uint32_t v = 0;
            if (!fields.U32(v)) return false;
            (code == kFieldReplySerial ? m.replySerial : descriptors) = v;
            if (code == kFieldReplySerial && v == 0) return false;
        } else if (!ReadText(fields, kFieldTypes[code], *texts[code])) {
            return false;
        }
    }
    if (descriptors != 0) return false;  // none were offered to take
    const auto has = [&](std::uint8_t code) { return (seen & (1u << code)) != 0; };
    // What a message can't do without depends on its type: a call may leave out its interface, but
    // a signal may not, and both kinds of reply must name the serial they answer.
    switch (m.type) {
    case kMethodCall:
        if (!has(kFieldPath) || !has(kFieldMember)) return false;
        break;
    case kMethodReturn:
        if (!has(kFieldReplySerial)) return false;
        break;
    case kError:
        if (!has(kFieldErrorName) || !has(kFieldReplySerial)) return false;
        break;
    case kSignal:
        if (!has(kFieldPath) || !has(kFieldInterface) || !has(kFieldMember)) return false;
        break;
    default: break;  // a later type: checked, then ignored
    }
    // These fields came in as plain strings, checked for UTF-8 only, so the rules for names are
    // applied here. The path needs no such test, since ReadText checks type "o" as an object path.
    if ((has(kFieldInterface) && !ValidInterface(m.interface.data, m.interface.size)) ||
        (has(kFieldMember) && !ValidMember(m.member.data, m.member.size)) ||
        (has(kFieldErrorName) && !ValidInterface(m.errorName.data, m.errorName.size)) ||
        (has(kFieldDestination) && !ValidBusName(m.destination.data, m.destination.size)) ||
        (has(kFieldSender) && !ValidBusName(m.sender.data, m.sender.size))) {
        return false;
    }

    Cursor body{data, fields.end, size, m.bigEndian};
    if (!body.Align(8)) return false;
    m.bodyAt = body.at;
    const char* type = m.signature.data;
    const char* end = type + m.signature.size;
    // The whole body is checked before any of it is handed out, so a bad value at its end rejects
    // the message before anyone acts on its beginning.
    while (type != end) {
        if (!Walk(body, type, end, 0)) return false;
    }
    // Bytes that the signature doesn't account for make the message bad; without a signature the
    // body must be empty.
    return body.at == size;
}

// Copies pointers and not bytes, so the message's buffer must stay as it is while the reader is in
// use. Give it a message that ParseMessage accepted.
Reader::Reader(const Message& message) noexcept
    : base_(message.start),
      at_(message.bodyAt),
      end_(message.size),
      big_(message.bigEndian),
      signature_(message.signature.data),
      next_(message.signature.data),
      signatureEnd_(message.signature.data + message.signature.size) {}

// In an array the element's signature is used again for each element: when it has run out and
// bytes remain, it is rewound. For "au" with 8 bytes of elements this gives "u" twice and then 0.
char Reader::Type() noexcept {
    if (repeats_) {
        if (at_ >= end_) return 0;
        if (next_ == signatureEnd_) next_ = signature_;
    }
    return next_ == signatureEnd_ ? 0 : *next_;
}

WireText Reader::Signature() noexcept {
    WireText type;
    if (Type() == 0) return type;
    // A reader stands on a brace only inside an array, where a dict entry is allowed, so `entry`
    // is set for that case.
    const char* end = CompleteType(next_, signatureEnd_, 0, 0, *next_ == '{');
    if (end == nullptr) return type;
    type.data = next_;
    type.size = static_cast<std::size_t>(end - next_);
    return type;
}

// Leaves the reader as if at its end: Type gives 0 from here on, so a loop over the values
// finishes rather than reading on from a bad place.
void Reader::Stop() noexcept {
    at_ = end_;
    next_ = signatureEnd_;
    repeats_ = false;
}

bool Reader::Skip() noexcept {
    if (Type() == 0) return false;
    Cursor c{base_, at_, end_, big_};
    const char* type = next_;
    if (!Walk(c, type, signatureEnd_, depth_)) {
        Stop();
        return false;
    }
    at_ = c.at;
    next_ = type;
    return true;
}

// A different type returns false and moves nothing, so the caller can try another or Skip. A value
// that can't be read stops the reader.
bool Reader::Fixed(char type, std::size_t size, std::uint64_t& bits) noexcept {
    if (Type() != type) return false;
    Cursor c{base_, at_, end_, big_};
    if (!c.Bits(size, bits)) {
        Stop();
        return false;
    }
    at_ = c.at;
    ++next_;
    return true;
}

template <class T>
bool Reader::Number(char type, std::size_t size, T& v) noexcept {
    std::uint64_t bits = 0;
    if (!Fixed(type, size, bits)) return false;
    if constexpr (std::is_same_v<T, double>) {
        std::memcpy(&v, &bits, sizeof v);
    } else if constexpr (std::is_same_v<T, bool>) {
        v = bits != 0;
    } else {
        // Goes through the unsigned type of the same width, so the sign comes out right: the 16
        // bits FFFF become 65535 and then -1 for an Int16.
        v = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
    }
    return true;
}

bool Reader::Byte(std::uint8_t& v) noexcept { return Number('y', 1, v); }
bool Reader::Boolean(bool& v) noexcept { return Number('b', 4, v); }
bool Reader::Int16(std::int16_t& v) noexcept { return Number('n', 2, v); }
bool Reader::Uint16(std::uint16_t& v) noexcept { return Number('q', 2, v); }
bool Reader::Int32(std::int32_t& v) noexcept { return Number('i', 4, v); }
bool Reader::Uint32(std::uint32_t& v) noexcept { return Number('u', 4, v); }
bool Reader::Int64(std::int64_t& v) noexcept { return Number('x', 8, v); }
bool Reader::Uint64(std::uint64_t& v) noexcept { return Number('t', 8, v); }
bool Reader::Double(double& v) noexcept { return Number('d', 8, v); }

// Accepts strings, object paths and signatures alike; a caller that cares which one it got has to
// look at Type first.
bool Reader::Text(WireText& v) noexcept {
    const char t = Type();
    if (t != 's' && t != 'o' && t != 'g') return false;
    Cursor c{base_, at_, end_, big_};
    if (!ReadText(c, t, v)) {
        Stop();
        return false;
    }
    at_ = c.at;
    ++next_;
    return true;
}

bool Reader::Enter(Reader& inside) noexcept {
    const char t = Type();
    if (t != 'a' && t != 'v' && t != '(' && t != '{') return false;
    // `inside` is reset before this reader's own state is read, so it must be a different object.
    inside = Reader();
    inside.base_ = base_;
    inside.end_ = end_;
    inside.big_ = big_;
    inside.depth_ = depth_ + 1;
    // Works on a copy of the position. This reader must still stand before the container when Skip
    // is called at the end, since Skip walks all of it.
    Cursor c{base_, at_, end_, big_};
    bool ok = true;
    if (t == 'v') {
        WireText type;
        ok = ReadText(c, 'g', type);
        inside.signature_ = inside.next_ = type.data;
        inside.signatureEnd_ = type.data + type.size;
    } else if (t == 'a') {
        std::uint32_t length = 0;
        // next_[1] is the first character of the element type, which decides the padding between
        // the length and the first element.
        ok = c.U32(length) && c.Align(AlignmentOf(next_[1])) && length <= end_ - c.at;
        inside.end_ = c.at + length;
        inside.signature_ = inside.next_ = next_ + 1;
        // An array's type ends where its element's does, so this end serves the inner reader: for
        // "a{sv}i" it gets "{sv}".
        inside.signatureEnd_ = CompleteType(next_, signatureEnd_, 0, 0);
        inside.repeats_ = true;
        ok = ok && inside.signatureEnd_ != nullptr;
    } else {
        ok = c.Align(8);
        const char* end = CompleteType(next_, signatureEnd_, 0, 0, t == '{');
        ok = ok && end != nullptr;
        // The inner signature is what stands between the brackets: "(iu)" gives "iu", with end - 1
        // leaving out the closing one.
        inside.signature_ = inside.next_ = next_ + 1;
        inside.signatureEnd_ = ok ? end - 1 : next_ + 1;
    }
    if (!ok) {
        inside.Stop();
        Stop();
        return false;
    }
    inside.at_ = c.at;
    // Moves this reader past the container, so it can go on with the next value while `inside` is
    // read independently.
    return Skip();
}

// ---- writing ------------------------------------------------------------------------

void Writer::Begin(std::uint8_t type) noexcept {
    type_ = type;
    flags_ = 0;
    fields_.Clear();
    body_.Clear();
    signatureLength_ = 0;
    depth_ = 0;
    // Level 0 is the body itself. It records, so the types of the values written there make up the
    // message's signature.
    levels_[0] = {0, 0, 0, 0, true};
    // From here on a failure sticks: later calls leave ok_ false and Finish refuses, so callers
    // can write a whole message and test just once.
    ok_ = true;
}

void Writer::Field(std::uint8_t code, char type, const char* text, std::size_t n) noexcept {
    // Only the destination is left for the last case, since each other text field is matched by
    // its type or code.
    const bool valid = type == 'o'   ? ValidObjectPath(text, n)
                       : code == kFieldInterface || code == kFieldErrorName ? ValidInterface(text, n)
                       : code == kFieldMember                               ? ValidMember(text, n)
                                                                            : ValidBusName(text, n);
    // The code, then the variant's signature: length 1, the type and a NUL. These 4 bytes follow
    // padding to 8, so the 32-bit value after them is already aligned.
    const std::uint8_t head[] = {code, 1, static_cast<std::uint8_t>(type), 0};
    ok_ = ok_ && valid && fields_.Pad(8) && fields_.Append(head, 4) && Append32(fields_, static_cast<std::uint32_t>(n)) &&
          fields_.Append(text, n) && fields_.AppendZeros(1);
}

void Writer::FieldSerial(std::uint32_t serial) noexcept {
    const std::uint8_t head[] = {kFieldReplySerial, 1, 'u', 0};
    ok_ = ok_ && fields_.Pad(8) && fields_.Append(head, 4) && Append32(fields_, serial);
}

// The interface and destination may be null and are then left out; the path and member are passed
// to strlen and must not be.
void Writer::MethodCall(const char* destination, const char* path, const char* interface, const char* member) noexcept {
    Begin(kMethodCall);
    Field(kFieldPath, 'o', path, std::strlen(path));
    if (interface != nullptr) Field(kFieldInterface, 's', interface, std::strlen(interface));
    Field(kFieldMember, 's', member, std::strlen(member));
    if (destination != nullptr) Field(kFieldDestination, 's', destination, std::strlen(destination));
}

void Writer::Signal(const char* path, const char* interface, const char* member) noexcept {
    Begin(kSignal);
    Field(kFieldPath, 'o', path, std::strlen(path));
    Field(kFieldInterface, 's', interface, std::strlen(interface));
    Field(kFieldMember, 's', member, std::strlen(member));
}

void Writer::Return(const Message& call) noexcept {
    Begin(kMethodReturn);
    NoReplyExpected();
    FieldSerial(call.serial);
    // A call without a sender, as on a connection with no bus between, gets a reply without a
    // destination.
    if (call.sender.size != 0) Field(kFieldDestination, 's', call.sender.data, call.sender.size);
}

void Writer::Error(const Message& call, const char* name, const char* text) noexcept {
    Begin(kError);
    NoReplyExpected();
    Field(kFieldErrorName, 's', name, std::strlen(name));
    FieldSerial(call.serial);
    if (call.sender.size != 0) Field(kFieldDestination, 's', call.sender.data, call.sender.size);
    // The text is the body's only argument, which Finish declares with the signature "s".
    String(text);
}

void Writer::Record(const char* s, std::size_t n) noexcept {
    // Inside an array or a variant the types were already given when it was opened; recording them
    // again for each element would spoil the signature.
    if (!levels_[depth_].records) return;
    if (n > kMaxSignature - signatureLength_) {
        ok_ = false;
        return;
    }
    std::memcpy(signature_ + signatureLength_, s, n);
    signatureLength_ += n;
}

void Writer::Value(char type) noexcept {
    ++levels_[depth_].values;
    // A variant holds one value; the rest of a container's types are known.
    if (levels_[depth_].type == 'v' && levels_[depth_].values > 1) ok_ = false;
    Record(&type, 1);
}

void Writer::Fixed(char type, std::size_t size, std::uint64_t bits) noexcept {
    if (!ok_) return;
    Value(type);
    std::uint8_t bytes[8];
    // Always little-endian, to match the "l" that Finish writes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // Padding counts from the start of the body, which agrees with the message's alignment because
    // Finish starts the body on a multiple of 8.
    ok_ = ok_ && body_.Pad(size) && body_.Append(bytes, size);
}

void Writer::Byte(std::uint8_t v) noexcept { Fixed('y', 1, v); }
void Writer::Boolean(bool v) noexcept { Fixed('b', 4, v ? 1 : 0); }
void Writer::Int16(std::int16_t v) noexcept { Fixed('n', 2, static_cast<std::uint16_t>(v)); }
void Writer::Uint16(std::uint16_t v) noexcept { Fixed('q', 2, v); }
void Writer::Int32(std::int32_t v) noexcept { Fixed('i', 4, static_cast<std::uint32_t>(v)); }
void Writer::Uint32(std::uint32_t v) noexcept { Fixed('u', 4, v); }
void Writer::Int64(std::int64_t v) noexcept { Fixed('x', 8, static_cast<std::uint64_t>(v)); }
void Writer::Uint64(std::uint64_t v) noexcept { Fixed('t', 8, v); }
void Writer::Double(double v) noexcept {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Fixed('d', 8, bits);
}

void Writer::Text(char type, const char* s, std::size_t n) noexcept {
    if (!ok_) return;
    const bool valid = std::memchr(s, 0, n) == nullptr &&
                       (type == 'g' ? ValidSignature(s, n) : type == 'o' ? ValidObjectPath(s, n) : ValidUtf8(s, n));
    if (!valid) {
        ok_ = false;
        return;
    }
    Value(type);
    if (type == 'g') {
        // The length fits in one byte, as ValidSignature has held it to kMaxSignature.
        const std::uint8_t length = static_cast<std::uint8_t>(n);
        ok_ = ok_ && body_.Append(&length, 1);
    } else {
        ok_ = ok_ && n <= kMaxMessage && body_.Pad(4) && Append32(body_, static_cast<std::uint32_t>(n));
    }
    ok_ = ok_ && body_.Append(s, n) && body_.AppendZeros(1);
}

void Writer::String(const char* s) noexcept { Text('s', s, std::strlen(s)); }
void Writer::String(const char* s, std::size_t n) noexcept { Text('s', s, n); }
void Writer::Path(const char* s) noexcept { Text('o', s, std::strlen(s)); }
void Writer::Signature(const char* s) noexcept { Text('g', s, std::strlen(s)); }

bool Writer::Open(char type, const char* signature) noexcept {
    // levels_ has a fixed size, so nesting too deep fails the message here instead of writing past
    // the array.
    if (!ok_ || depth_ + 1 >= kMostLevels) return ok_ = false;
    const std::size_t n = signature != nullptr ? std::strlen(signature) : 0;
    if ((type == 'a' || type == 'v') && (signature == nullptr || !SingleCompleteType(signature, n, type == 'a'))) {
        return ok_ = false;
    }
    const bool records = levels_[depth_].records;
    if (type == '(') {
        Value('(');  // the closing parenthesis comes with Close
    } else if (type == '{') {
        ++levels_[depth_].values;  // only inside an array, whose signature has it
    } else if (type == 'a') {
        Value('a');
        // The element's whole type is recorded now, and the new level doesn't record. An array of
        // "{sv}" adds "a{sv}" once, however many entries follow, even none.
        Record(signature, n);
    } else {
        Value('v');
    }
    // Only a struct in a recording level records its members, since their types are known just as
    // they are written: "(" here, then each member's, then ")" in Close.
    Level next{type, 0, 0, 0, type == '(' && records};
    if (type == 'a') {
        ok_ = ok_ && body_.Pad(4);
        // Kept as an offset, because the buffer may move as it grows. The zero written next is
        // replaced by the length in Close.
        next.lengthAt = body_.size();
        ok_ = ok_ && Append32(body_, 0) && body_.Pad(AlignmentOf(signature[0]));
        // Taken after the padding, which the length must leave out. For an array of "x" opened at
        // 0, the length is at 0, the elements start at 8, and one value makes a length of 16 - 8 =
        // 8.
        next.start = body_.size();
    } else if (type == 'v') {
        const std::uint8_t length = static_cast<std::uint8_t>(n);
        ok_ = ok_ && body_.Append(&length, 1) && body_.Append(signature, n) && body_.AppendZeros(1);
    } else {
        ok_ = ok_ && body_.Pad(8);
    }
    levels_[++depth_] = next;
    return ok_;
}

void Writer::OpenArray(const char* elementSignature) noexcept { Open('a', elementSignature); }
void Writer::OpenVariant(const char* signature) noexcept { Open('v', signature); }
void Writer::OpenStruct() noexcept { Open('(', nullptr); }
void Writer::OpenDictEntry() noexcept { Open('{', nullptr); }

void Writer::Close() noexcept {
    if (depth_ == 0) {
        ok_ = false;
        return;
    }
    const Level level = levels_[depth_--];
    // After a failed Open there may be fewer levels than the caller believes. That does no harm,
    // as ok_ stays false until the next Begin.
    if (!ok_) return;
    switch (level.type) {
    case 'a': {
        const std::size_t length = body_.size() - level.start;
        if (length > kMaxArrayBytes) {
            ok_ = false;
            return;
        }
        Put32(body_.data() + level.lengthAt, static_cast<std::uint32_t>(length));
        break;
    }
    case '(':
        // A struct must have at least one member, a dict entry exactly a key and a value, and a
        // variant its single value.
        ok_ = level.values > 0;
        // The struct's level is already popped, so the enclosing one decides whether this is
        // recorded, just as it did for the opening parenthesis.
        Record(")", 1);
        break;
    case '{': ok_ = level.values == 2; break;
    default: ok_ = level.values == 1; break;
    }
}

// Writes the struct "(so)": a string for the name, then an object path.
void Writer::Reference(const char* name, const char* path) noexcept {
    OpenStruct();
    String(name);
    Path(path);
    Close();
}

bool Writer::Finish(std::uint32_t serial, Bytes& out) noexcept {
    // A container still open would leave a length unset or a signature without its end, and a
    // serial of 0 isn't valid in D-Bus.
    if (!ok_ || depth_ != 0 || serial == 0) return false;
    // The signature field is known only now and is added just for this call; the size is
    // remembered so that it can be taken off again.
    const std::size_t fieldsEnd = fields_.size();
    if (signatureLength_ != 0) {
        const std::uint8_t head[] = {kFieldSignature, 1, 'g', 0, static_cast<std::uint8_t>(signatureLength_)};
        if (!fields_.Pad(8) || !fields_.Append(head, 5) || !fields_.Append(signature_, signatureLength_) ||
            !fields_.AppendZeros(1)) {
            fields_.Truncate(fieldsEnd);
            return false;
        }
    }
    // The fixed header is 16 bytes, a multiple of 8, so padding the fields' size alone is enough:
    // 61 bytes of fields need 3.
    const std::size_t total = 16 + fields_.size() + Padding(fields_.size(), 8) + body_.size();
    const std::size_t before = out.size();
    bool ok = total <= kMaxMessage;
    if (ok) {
        std::uint8_t head[16] = {'l', type_, flags_, 1};
        Put32(head + 4, static_cast<std::uint32_t>(body_.size()));
        Put32(head + 8, serial);
        // The length of the fields leaves out the padding after them; a reader works that out for
        // itself, as MessageLength does.
        Put32(head + 12, static_cast<std::uint32_t>(fields_.size()));
        // Reserving the total first means the buffer grows at most once. The message goes after
        // what `out` already holds, and its padding depends on its own start and not on its place
        // there.
        ok = out.Reserve(total) && out.Append(head, 16) && out.Append(fields_.data(), fields_.size()) &&
             out.AppendZeros(Padding(fields_.size(), 8)) && out.Append(body_.data(), body_.size());
    }
    fields_.Truncate(fieldsEnd);  // the same message may be finished again
    // On failure `out` is cut back to where it was, so messages queued before this one stay whole.
    if (!ok) out.Truncate(before);
    return ok;
}

}  // namespace kov::atspi
