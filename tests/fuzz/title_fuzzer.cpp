// SPDX-License-Identifier: MIT
// The title path over arbitrary UTF-16: which titles a handler formats, and
// the console's UTF-8 for them.
//
// Input: a buffer capacity (u16), a length (u16), then UTF-16 units. A
// length other than 0 repeats the units (or 'x' when there are none) to that
// many units, so long titles need only short inputs.
#include "console/ConsoleDisplay.h"
#include "platform/Utf8.h"
#include "handler/ProgressHandler.h"

#include "FuzzSupport.h"
#include "support/SeamParts.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTitleBuffer = 512;
constexpr std::size_t kMaxUnits = 4096;
constexpr std::size_t kMaxCapacity = 1100;

// Code points of UTF-16 units: pairs joined, lone surrogates as U+FFFD.
std::u32string Decode16(const kov::WideChar* units, std::size_t n) {
    std::u32string out;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = static_cast<std::uint16_t>(units[i]);
        const bool high = c >= 0xD800 && c < 0xDC00;
        const bool low = c >= 0xDC00 && c < 0xE000;
        if (high && i + 1 < n) {
            const char32_t next = static_cast<std::uint16_t>(units[i + 1]);
            if (next >= 0xDC00 && next < 0xE000) {
                out.push_back(0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        out.push_back(high || low ? 0xFFFD : c);
    }
    return out;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(const unsigned char* bytes, std::size_t n, std::u32string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = bytes[i];
        std::size_t extra;
        char32_t c;
        char32_t least;
        if (lead < 0x80) {
            extra = 0, c = lead, least = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (n - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char b = bytes[i + k];
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

// What the console shows of them: controls as U+FFFD too.
std::u32string Printable(std::u32string text) {
    for (char32_t& c : text) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = 0xFFFD;
    }
    return text;
}

std::string WriteLine(const kov::WideChar* title) {
    char line[kov::kTitleLineCapacity];
    const std::size_t length = kov::FormatTitleLine(title, line);
    FUZZ_CHECK(length <= sizeof line);
    return std::string(line, length);
}

// FormatTitle into a buffer of exactly `capacity` units, so ASan sees any write past it.
void CheckFormat(const kov::ProgressHandler* handler, const kov::WideChar* title, std::size_t length,
                 std::size_t capacity) {
    std::unique_ptr<kov::WideChar[]> buffer(new kov::WideChar[capacity]);
    const int result = kov::FormatTitle(buffer.get(), capacity, handler);
    const bool fits = length >= 1 && length + 1 <= capacity;
    FUZZ_CHECK(result == (fits ? 0 : -1));
    if (fits) {
        FUZZ_CHECK(std::memcmp(buffer.get(), title, length * sizeof(kov::WideChar)) == 0);
        FUZZ_CHECK(buffer[length] == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kovfuzz::ByteReader in(data, size);
    const std::size_t capacity = in.U16() % kMaxCapacity;
    const std::size_t repeat = in.U16() % (kMaxUnits + 1);
    std::vector<std::uint16_t> given;
    while (in.Left() >= 2 && given.size() < kMaxUnits) given.push_back(in.U16());
    const std::size_t n = repeat != 0 ? repeat : given.size();

    // The title with its terminator, in a buffer of its own exact size.
    std::unique_ptr<kov::WideChar[]> title(new kov::WideChar[n + 1]);
    for (std::size_t i = 0; i < n; ++i) {
        title[i] = static_cast<kov::WideChar>(given.empty() ? u'x' : given[i % given.size()]);
    }
    title[n] = 0;
    std::size_t length = 0;  // a 0 unit ends the title
    while (title[length] != 0) ++length;

    KOVSysProgressHandle handle = nullptr;
    FUZZ_CHECK(kovtest::CreateHandler(&handle, title.get(), 0) == 0);
    FUZZ_CHECK(handle != nullptr);
    const kov::ProgressHandler* handler = kov::FromHandle(handle);
    CheckFormat(handler, title.get(), length, kTitleBuffer);
    CheckFormat(handler, title.get(), length, capacity);
    FUZZ_CHECK(KOVSysProgressHandlerDelete(&handle) == 0);
    FUZZ_CHECK(handle == nullptr);

    // The conversion of every unit, zeros included, into exactly the room it promises.
    const std::size_t room = kov::Utf8Capacity(n);
    std::unique_ptr<char[]> utf8(new char[room]);
    const std::size_t bytes = kov::Utf16ToUtf8(title.get(), n, utf8.get());
    FUZZ_CHECK(bytes < room);
    FUZZ_CHECK(utf8[bytes] == '\0');
    std::u32string decoded;
    FUZZ_CHECK(DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.get()), bytes, decoded));
    FUZZ_CHECK(decoded == Decode16(title.get(), n));

    // The console's title line: valid UTF-8 without a control and a line
    // feed; for the titles the console prints, exactly the title's printable form.
    const std::string line = WriteLine(title.get());
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
    }
    FUZZ_CHECK(line.size() <= kov::Utf8Capacity(kTitleBuffer - 1));
    FUZZ_CHECK(DecodeUtf8(reinterpret_cast<const unsigned char*>(line.data()), line.size() - 1, decoded));
    if (length >= 1 && length < kTitleBuffer) FUZZ_CHECK(decoded == Printable(Decode16(title.get(), length)));
    return 0;
}
