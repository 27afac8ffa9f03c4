// SPDX-License-Identifier: MIT
#include "platform/x11/CoreFont.h"

#include "platform/paint/Painter.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace kov::x11 {

namespace {

using paint::kAlwaysDrawn;
using paint::kAlwaysDrawnLength;

// Core faces, best first: sans-serif faces of the size, then faces that are
// known to cover Latin, then any face of the size, then the server's own
// "fixed". Each pattern's names are tried in the server's order.
constexpr const char* kCorePatterns[] = {
    "-*-helvetica-medium-r-normal--%d-*-*-*-p-*-iso10646-1",
    "-*-helvetica-medium-r-normal--%d-*-*-*-p-*-iso8859-1",
    "-misc-fixed-medium-r-normal--%d-*-*-*-*-*-iso10646-1",
    "-*-*-medium-r-normal--%d-*-*-*-*-*-iso8859-1",
    "-*-*-medium-r-normal--%d-*-*-*-*-*-iso10646-1",
    "fixed",
};
constexpr std::size_t kPatternCount = std::size(kCorePatterns);
// Bounds on the server's work: names listed per pattern, fonts loaded in all
// ("fixed" whatever the bound: every server has it), and fonts asked about
// in one round trip.
constexpr int kNamesPerPattern = 16;
constexpr int kFontsToLoad = 24;
constexpr std::size_t kFontsPerTrip = 4;
// PolyText16 takes at most 254 characters per item; a request carries a
// few items.
constexpr std::size_t kItemChars = 254;
constexpr std::size_t kRequestChars = 8 * kItemChars;

bool Missing(const CharInfo& m) noexcept {
    return m.character_width == 0 && m.left_side_bearing == 0 && m.right_side_bearing == 0 && m.ascent == 0 &&
           m.descent == 0;
}

bool OneRow(const FontTable& font) noexcept { return font.info->max_byte1 == 0; }

// A core font indexes by row and column; a font of one row (Latin-1) has
// nothing beyond U+00FF, and draws '?' there.
void CoreChar(const FontTable& font, char32_t c, std::uint8_t& row, std::uint8_t& column) noexcept {
    if (c > 0xFFFF || (OneRow(font) && c > 0xFF)) c = U'?';
    row = static_cast<std::uint8_t>(c >> 8);
    column = static_cast<std::uint8_t>(c & 0xFF);
}

// Xlib's lookup of a character's metrics: the bounds for a font without a
// table, the default character for one that is missing, else null.
const CharInfo* Metrics(const FontTable& font, unsigned row, unsigned column, const CharInfo* fallback) noexcept {
    const QueryFontReply& f = *font.info;
    const bool inRange = OneRow(font) ? ((row << 8) | column) >= f.min_char_or_byte2 &&
                                            ((row << 8) | column) <= f.max_char_or_byte2
                                      : row >= f.min_byte1 && row <= f.max_byte1 && column >= f.min_char_or_byte2 &&
                                            column <= f.max_char_or_byte2;
    if (!inRange) return fallback;
    if (font.chars == nullptr) return &f.min_bounds;
    const std::size_t columns = static_cast<std::size_t>(f.max_char_or_byte2 - f.min_char_or_byte2) + 1;
    const std::size_t index = OneRow(font) ? ((row << 8) | column) - f.min_char_or_byte2
                                           : (row - f.min_byte1) * columns + (column - f.min_char_or_byte2);
    const CharInfo* m = &font.chars[index];
    return Missing(*m) ? fallback : m;
}

bool DrawsAll(const FontTable& font, const char32_t* text, std::size_t n, bool always) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = text[i];
        // Only what the font's encoding can hold is asked of it.
        if (!always && (c > 0xFFFF || (OneRow(font) && c > 0xFF) || c == U'\n' || c == U'\r')) continue;
        if (!HasGlyph(font, c)) return false;
    }
    return true;
}

struct Candidate {
    XId id = 0;
    XcbReply<QueryFontReply> info;
    FontTable table;
};

}  // namespace

bool ReadFontTable(const XcbReply<QueryFontReply>& reply, FontTable& out) noexcept {
    out = FontTable();
    if (!reply || reply.TailBytes() + 32 < sizeof(QueryFontReply)) return false;
    const QueryFontReply& f = *reply;
    if (f.min_char_or_byte2 > f.max_char_or_byte2 || f.min_byte1 > f.max_byte1) return false;
    // The properties, then the char infos, within the reply.
    const std::size_t properties = static_cast<std::size_t>(f.properties_len) * 8;
    const std::size_t tail = reply.TailBytes() + 32 - sizeof(QueryFontReply);
    if (properties > tail || (tail - properties) / sizeof(CharInfo) < f.char_infos_len) return false;
    if (f.char_infos_len != 0) {
        const std::size_t rows = static_cast<std::size_t>(f.max_byte1 - f.min_byte1) + 1;
        const std::size_t columns = static_cast<std::size_t>(f.max_char_or_byte2 - f.min_char_or_byte2) + 1;
        if (f.char_infos_len != rows * columns) return false;
        out.chars = reinterpret_cast<const CharInfo*>(reinterpret_cast<const std::uint8_t*>(reply.get()) +
                                                      sizeof(QueryFontReply) + properties);
        out.charCount = f.char_infos_len;
    }
    out.info = reply.get();
    return true;
}

bool HasGlyph(const FontTable& font, char32_t c) noexcept {
    if (c > 0xFFFF) return false;
    const QueryFontReply& f = *font.info;
    const unsigned row = c >> 8, column = c & 0xFF;
    if (row < f.min_byte1 || row > f.max_byte1 || column < f.min_char_or_byte2 || column > f.max_char_or_byte2) {
        return false;
    }
    if (font.chars == nullptr) return true;
    const std::size_t columns = static_cast<std::size_t>(f.max_char_or_byte2 - f.min_char_or_byte2) + 1;
    return !Missing(font.chars[(row - f.min_byte1) * columns + (column - f.min_char_or_byte2)]);
}

int TextWidth(const FontTable& font, const char32_t* text, std::size_t n) noexcept {
    if (font.info == nullptr || n == 0) return 0;
    const QueryFontReply& f = *font.info;
    const CharInfo* fallback = Metrics(font, f.default_char >> 8, f.default_char & 0xFF, nullptr);
    if (fallback != nullptr && f.min_bounds.character_width == f.max_bounds.character_width) {
        return f.min_bounds.character_width * static_cast<int>(n);
    }
    int width = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t row = 0, column = 0;
        CoreChar(font, text[i], row, column);
        if (const CharInfo* m = Metrics(font, row, column, fallback)) width += m->character_width;
    }
    return width;
}

bool CoreFont::Open(Connection& connection, int pixelSize, const char32_t* text, std::size_t n,
                    const WaitBound& bound) noexcept {
    connection_ = &connection;
    const Xcb& x = connection.x();
    XcbConnection* c = connection.get();
    PendingReply lists[kPatternCount];
    for (std::size_t i = 0; i < kPatternCount; ++i) {
        char pattern[96];
        const int length = std::snprintf(pattern, sizeof pattern, kCorePatterns[i], pixelSize);
        lists[i].cookie = x.xcb_list_fonts(c, kNamesPerPattern, static_cast<std::uint16_t>(length), pattern);
    }
    if (!connection.Await(lists, kPatternCount, bound)) return false;

    // The first face that draws everything; else the first that draws what
    // every window shows.
    Candidate chosen, fallback;
    int loads = 0;
    const auto close = [&](Candidate& candidate) {
        if (candidate.id != 0) x.xcb_close_font(c, candidate.id);
        candidate = Candidate();
    };
    for (std::size_t p = 0; p < kPatternCount && chosen.id == 0; ++p) {
        const bool last = p == kPatternCount - 1;
        const XcbReply<ListFontsReply> names = lists[p].Take<ListFontsReply>();
        if (!names) continue;
        const std::uint8_t* at = names.Tail();
        const std::uint8_t* end = at + names.TailBytes();
        std::size_t left = names->names_len;
        while (left > 0 && chosen.id == 0 && (loads < kFontsToLoad || last)) {
            Candidate batch[kFontsPerTrip];
            PendingReply replies[2 * kFontsPerTrip];
            std::size_t count = 0;
            for (; count < kFontsPerTrip && left > 0 && (loads + static_cast<int>(count) < kFontsToLoad || last);
                 --left) {
                if (at >= end || end - at - 1 < at[0]) {
                    left = 0;
                    break;
                }
                const std::uint8_t length = at[0];
                const char* name = reinterpret_cast<const char*>(at + 1);
                at += 1 + length;
                batch[count].id = x.xcb_generate_id(c);
                replies[2 * count].cookie = x.xcb_open_font_checked(c, batch[count].id, length, name);
                replies[2 * count + 1].cookie = x.xcb_query_font(c, batch[count].id);
                ++count;
            }
            if (count == 0) break;
            if (!connection.Await(replies, 2 * count, bound)) {
                for (std::size_t i = 0; i < count; ++i) close(batch[i]);
                close(fallback);
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                ++loads;
                Candidate& candidate = batch[i];
                if (replies[2 * i].error) {
                    candidate.id = 0;  // never opened: nothing to close
                    continue;
                }
                candidate.info = replies[2 * i + 1].Take<QueryFontReply>();
                if (chosen.id != 0 || !ReadFontTable(candidate.info, candidate.table) ||
                    !DrawsAll(candidate.table, kAlwaysDrawn, kAlwaysDrawnLength, true)) {
                    close(candidate);
                } else if (DrawsAll(candidate.table, text, n, false)) {
                    chosen = std::move(candidate);
                } else if (fallback.id == 0) {
                    fallback = std::move(candidate);
                } else {
                    close(candidate);
                }
            }
        }
    }
    if (chosen.id == 0) {
        chosen = std::move(fallback);
    } else {
        close(fallback);
    }
    if (chosen.id == 0) return false;
    id_ = chosen.id;
    info_ = std::move(chosen.info);
    return ReadFontTable(info_, table_);
}

CoreFont::~CoreFont() {
    if (id_ != 0 && !connection_->Lost()) connection_->x().xcb_close_font(connection_->get(), id_);
}

void CoreFont::Draw(XId drawable, XId gc, int x, int y, const char32_t* text, std::size_t n) const noexcept {
    if (id_ == 0 || n == 0) return;
    std::uint8_t items[kRequestChars * 2 + (kRequestChars / kItemChars + 1) * 2];
    for (std::size_t at = 0; at < n; at += kRequestChars) {
        const std::size_t count = n - at < kRequestChars ? n - at : kRequestChars;
        std::size_t bytes = 0;
        for (std::size_t item = 0; item < count; item += kItemChars) {
            const std::size_t length = count - item < kItemChars ? count - item : kItemChars;
            items[bytes++] = static_cast<std::uint8_t>(length);
            items[bytes++] = 0;  // no extra advance
            for (std::size_t i = 0; i < length; ++i) {
                CoreChar(table_, text[at + item + i], items[bytes], items[bytes + 1]);
                bytes += 2;
            }
        }
        connection_->x().xcb_poly_text_16(connection_->get(), drawable, gc, static_cast<std::int16_t>(x),
                                          static_cast<std::int16_t>(y), static_cast<std::uint32_t>(bytes), items);
        x += Width(text + at, count);
    }
}

}  // namespace kov::x11
