// SPDX-License-Identifier: MIT
// The progress window's template over arbitrary caption, status text and
// message: no write outside the block, failure exactly when the layout says
// so, and every template that was built reads back as a dialog template.
//
// Input: one flag byte (bit i: string i is null; bit 3 + i: string i has no
// terminator), then for each of caption, text and message: length (u16),
// fill unit (u16), count of units given (u16), and those units.
#include "dialog/ProgressDialog.h"

#include "FuzzSupport.h"
#include "support/FaultServices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Units = std::u16string;
static_assert(sizeof(kov::WideChar) == sizeof(char16_t), "titles are 16-bit units here");

constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kMaxLength = 4400;
// More than the room any string can find in the block: a string without a
// terminator is then rejected before it is read to its end.
constexpr std::size_t kUnterminatedUnits = 2049;

// A string in a buffer of its own exact size.
struct FuzzString {
    bool null = false;
    std::size_t size = 0;
    std::unique_ptr<kov::WideChar[]> buffer;

    const kov::WideChar* Get() const { return null ? nullptr : buffer.get(); }
    // What the builder may take: the units before the first zero, or the
    // whole buffer when there is none.
    std::optional<Units> Contents() const {
        if (null) return std::nullopt;
        std::size_t n = 0;
        while (n < size && buffer[n] != 0) ++n;
        return Units(reinterpret_cast<const char16_t*>(buffer.get()), n);
    }
};

FuzzString ReadString(kovfuzz::ByteReader& in, std::uint8_t flags, int index) {
    FuzzString s;
    s.null = ((flags >> index) & 1) != 0;
    const bool unterminated = ((flags >> (3 + index)) & 1) != 0;
    const std::size_t length = in.U16() % kMaxLength;
    std::uint16_t fill = in.U16();
    if (fill == 0) fill = u'a';
    const std::size_t given = in.U16();
    s.size = unterminated ? std::max(length, kUnterminatedUnits) : length + 1;
    s.buffer.reset(new kov::WideChar[s.size]);
    for (std::size_t i = 0; i < s.size; ++i) {
        std::uint16_t unit = fill;
        if (i < length && i < given && in.Left() >= 2) unit = in.U16();
        s.buffer[i] = static_cast<kov::WideChar>(unit);
    }
    if (!unterminated) s.buffer[length] = 0;
    if (s.null) s.buffer.reset();
    return s;
}

constexpr char16_t kTypeface[] = u"Ms Shell Dlg 2";

struct ItemLayout {
    std::uint32_t style, exStyle;
    std::int16_t x, y, cx, cy;
    std::uint16_t id;
    const char16_t* className;
};

// The progress window's three controls.
constexpr std::array<ItemLayout, 3> kItems{{
    {0x50000000u, 0, 7, 5, 234, 13, 1001, u"Static"},
    {0x50000001u, 0, 7, 19, 234, 9, 1002, u"msctls_progress32"},
    {0x50000804u, 0x200u, 7, 35, 234, 37, 1003, u"edit"},
}};

// ---- What the layout rules say the builder writes ----

struct ExpectedItem {
    Units className, text;
};

struct Expected {
    bool ok = false;
    std::size_t end = 0;  // bytes used
    Units caption, typeface;
    std::array<ExpectedItem, 3> items;
};

// Room left in the block, in bytes from the start.
class Room {
public:
    std::size_t at = 0;

    bool Unit() {
        if (kBlockBytes - at < 2) return false;
        at += 2;
        return true;
    }
    // A string of n units and its zero.
    bool String(std::size_t n) {
        if ((n + 1) * 2 > kBlockBytes - at) return false;
        at += (n + 1) * 2;
        return true;
    }
    bool Fixed() {
        if (kBlockBytes - at < 18) return false;
        at += 18;
        return true;
    }
    void Align() { at = (at + 3) & ~std::size_t{3}; }
};

// A string field that falls back to one 0 unit when it can't be written.
Units StringOrEmpty(Room& room, const std::optional<Units>& s) {
    if (s && room.String(s->size())) return *s;
    room.Unit();
    return Units();
}

// An item's class and text: besides, a first unit of 0xFFFF would read as an ordinal.
bool Ordinal(const std::optional<Units>& s) { return s && !s->empty() && (*s)[0] == 0xFFFF; }
Units ItemStringOrEmpty(Room& room, const std::optional<Units>& s) {
    return StringOrEmpty(room, Ordinal(s) ? std::nullopt : s);
}

Expected Expect(const std::optional<Units>& caption, const std::optional<Units>& text,
                const std::optional<Units>& message) {
    Expected e;
    Room room;
    room.Fixed();
    room.Unit();  // menu
    room.Unit();  // class
    if (!caption) {
        room.Unit();
    } else if (!room.String(caption->size())) {
        return e;
    } else {
        e.caption = *caption;
    }
    room.Unit();  // point size
    e.typeface = StringOrEmpty(room, Units(kTypeface));
    const std::array<const std::optional<Units>*, 3> texts{&text, nullptr, &message};
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        room.Align();
        if (!room.Fixed()) return e;
        e.items[i].className = ItemStringOrEmpty(room, Units(kItems[i].className));
        e.items[i].text = ItemStringOrEmpty(room, texts[i] != nullptr ? *texts[i] : std::nullopt);
        if (!room.Unit()) return e;  // creation data: an item is written whole or not at all
    }
    e.ok = true;
    e.end = room.at;
    return e;
}

// The whole template with nothing left out, in bytes.
std::size_t FullSize(const std::optional<Units>& caption, const std::optional<Units>& text,
                     const std::optional<Units>& message) {
    auto units = [](const std::optional<Units>& s) { return s ? s->size() + 1 : 1; };
    std::size_t bytes = 18 + 2 + 2 + 2 * units(caption) + 2 + 2 * (std::size(kTypeface));
    const std::array<std::size_t, 3> textUnits{units(text), 1, units(message)};
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        bytes = (bytes + 3) & ~std::size_t{3};
        bytes += 18 + 2 * (std::char_traits<char16_t>::length(kItems[i].className) + 1) + 2 * textUnits[i] + 2;
    }
    return bytes;
}

// ---- Reading a template back, as the dialog manager does ----

struct Field {
    bool ordinal = false;
    std::uint16_t id = 0;
    Units text;
};

struct ParsedItem {
    std::uint32_t style = 0, exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint16_t id = 0;
    Field className, text;
    std::uint16_t extraBytes = 0;
};

struct Parsed {
    std::uint32_t style = 0, exStyle = 0;
    std::uint16_t count = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    Field menu, windowClass;
    Units caption;
    std::uint16_t pointSize = 0;
    Units typeface;
    std::vector<ParsedItem> items;
    std::size_t end = 0;
};

class BlockReader {
public:
    explicit BlockReader(const unsigned char* block) : p_(block) {}
    bool ok = true;
    bool paddingClean = true;
    std::size_t at = 0;

    std::uint16_t U16() {
        if (!ok || kBlockBytes - at < 2) {
            ok = false;
            return 0;
        }
        const auto v = static_cast<std::uint16_t>(p_[at] | (p_[at + 1] << 8));
        at += 2;
        return v;
    }
    std::uint32_t U32() {
        const std::uint32_t low = U16();
        return low | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    Units String() {
        Units s;
        for (;;) {
            const std::uint16_t c = U16();
            if (!ok || c == 0) return s;
            s.push_back(static_cast<char16_t>(c));
        }
    }
    // Menus, classes and item texts: 0, 0xFFFF and an ordinal, or a string.
    Field StringOrOrdinal() {
        Field f;
        const std::uint16_t first = U16();
        if (first == 0xFFFF) {
            f.ordinal = true;
            f.id = U16();
        } else if (first != 0) {
            f.text = static_cast<char16_t>(first) + String();
        }
        return f;
    }
    void Align() {
        while (ok && at % 4 != 0) {
            if (at >= kBlockBytes) {
                ok = false;
                return;
            }
            if (p_[at] != 0) paddingClean = false;
            ++at;
        }
    }
    void Skip(std::size_t bytes) {
        if (kBlockBytes - at < bytes) ok = false;
        else at += bytes;
    }

private:
    const unsigned char* p_;
};

constexpr std::uint32_t kDsSetFont = 0x40;

std::optional<Parsed> Parse(const unsigned char* block) {
    BlockReader in(block);
    Parsed t;
    t.style = in.U32();
    t.exStyle = in.U32();
    t.count = in.U16();
    t.x = in.I16();
    t.y = in.I16();
    t.cx = in.I16();
    t.cy = in.I16();
    t.menu = in.StringOrOrdinal();
    t.windowClass = in.StringOrOrdinal();
    t.caption = in.String();
    if (t.style & kDsSetFont) {
        t.pointSize = in.U16();
        t.typeface = in.String();
    }
    for (std::uint16_t i = 0; i < t.count && in.ok; ++i) {
        ParsedItem item;
        in.Align();
        item.style = in.U32();
        item.exStyle = in.U32();
        item.x = in.I16();
        item.y = in.I16();
        item.cx = in.I16();
        item.cy = in.I16();
        item.id = in.U16();
        item.className = in.StringOrOrdinal();
        item.text = in.StringOrOrdinal();
        item.extraBytes = in.U16();
        in.Skip(item.extraBytes);
        t.items.push_back(item);
    }
    if (!in.ok || !in.paddingClean) return std::nullopt;
    t.end = in.at;
    return t;
}

bool IsText(const Field& f, const Units& expected) { return !f.ordinal && f.text == expected; }

// The dialog host's block is plain heap of the size asked for, so ASan sees
// any write past its 4096 bytes.
kovtest::FaultServices g_services;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kovfuzz::ByteReader in(data, size);
    const std::uint8_t flags = in.U8();
    const FuzzString caption = ReadString(in, flags, 0);
    const FuzzString text = ReadString(in, flags, 1);
    const FuzzString message = ReadString(in, flags, 2);

    const Expected expected = Expect(caption.Contents(), text.Contents(), message.Contents());
    const bool fits = FullSize(caption.Contents(), text.Contents(), message.Contents()) <= kBlockBytes;
    const bool asStrings = !Ordinal(text.Contents()) && !Ordinal(message.Contents());

    kov::ProgressDialog dialog(kovtest::DialogOf(g_services));
    FUZZ_CHECK(dialog.block() != nullptr);
    FUZZ_CHECK(g_services.lastBlockBytes == kBlockBytes);
    const int result = dialog.BuildTemplate(caption.Get(), text.Get(), message.Get());
    FUZZ_CHECK(result == 0 || result == -1);
    FUZZ_CHECK((result == 0) == expected.ok);
    // Whatever fits whole is built whole.
    if (fits) FUZZ_CHECK(result == 0);
    if (result != 0) return 0;

    const auto* block = static_cast<const unsigned char*>(dialog.block());
    const std::optional<Parsed> parsed = Parse(block);
    FUZZ_CHECK(parsed.has_value());
    const Parsed& t = *parsed;
    FUZZ_CHECK(t.end == expected.end);
    FUZZ_CHECK(reinterpret_cast<const unsigned char*>(dialog.cursor()) == block + expected.end);
    FUZZ_CHECK(std::all_of(block + t.end, block + kBlockBytes, [](unsigned char b) { return b == 0; }));

    FUZZ_CHECK(t.style == 0x80C008C0u);
    FUZZ_CHECK(t.exStyle == 0);
    FUZZ_CHECK(t.count == 3);
    FUZZ_CHECK(t.x == 0 && t.y == 0 && t.cx == 249 && t.cy == 79);
    FUZZ_CHECK(IsText(t.menu, u"") && IsText(t.windowClass, u""));
    FUZZ_CHECK(t.caption == expected.caption);
    FUZZ_CHECK(t.pointSize == 8);
    FUZZ_CHECK(t.typeface == expected.typeface);
    FUZZ_CHECK(t.items.size() == kItems.size());
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const ParsedItem& item = t.items[i];
        const ItemLayout& layout = kItems[i];
        FUZZ_CHECK(item.style == layout.style && item.exStyle == layout.exStyle);
        FUZZ_CHECK(item.x == layout.x && item.y == layout.y && item.cx == layout.cx && item.cy == layout.cy);
        FUZZ_CHECK(item.id == layout.id);
        FUZZ_CHECK(IsText(item.className, expected.items[i].className));
        FUZZ_CHECK(IsText(item.text, expected.items[i].text));
        FUZZ_CHECK(item.extraBytes == 0);
    }
    if (fits && asStrings) {
        // Nothing was dropped: the strings are the ones passed in.
        FUZZ_CHECK(t.caption == caption.Contents().value_or(Units()));
        FUZZ_CHECK(t.typeface == kTypeface);
        FUZZ_CHECK(IsText(t.items[0].className, u"Static") && IsText(t.items[0].text, text.Contents().value_or(Units())));
        FUZZ_CHECK(IsText(t.items[1].className, u"msctls_progress32") && IsText(t.items[1].text, u""));
        FUZZ_CHECK(IsText(t.items[2].className, u"edit") &&
                   IsText(t.items[2].text, message.Contents().value_or(Units())));
    }
    return 0;
}
