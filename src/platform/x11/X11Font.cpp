// SPDX-License-Identifier: MIT
#include "platform/x11/X11Font.h"

#include <cstdio>
#include <iterator>

namespace kov::x11 {

namespace {

// XChar2b for one code point: core fonts index by row and column, and a font
// of one row (Latin-1) has nothing beyond U+00FF.
XChar2b CoreChar(const XFontStruct& font, char32_t c) noexcept {
    const bool oneRow = font.max_byte1 == 0;
    if (c > 0xFFFF || (oneRow && c > 0xFF)) c = u'?';
    return {static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c & 0xFF)};
}

// Core text goes out in pieces of this many characters.
constexpr std::size_t kCoreChunk = 256;

template <class Piece>
void ForCorePieces(const XFontStruct& font, const char32_t* text, std::size_t n, Piece&& piece) noexcept {
    XChar2b chars[kCoreChunk];
    for (std::size_t at = 0; at < n; at += kCoreChunk) {
        const std::size_t count = n - at < kCoreChunk ? n - at : kCoreChunk;
        for (std::size_t i = 0; i < count; ++i) chars[i] = CoreChar(font, text[at + i]);
        piece(chars, static_cast<int>(count));
    }
}

// What every window draws: the letters its base units are measured from,
// and the status line's digits and signs.
constexpr char32_t kAlwaysDrawn[] = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 %()/";
constexpr std::size_t kAlwaysDrawnLength = sizeof kAlwaysDrawn / sizeof kAlwaysDrawn[0] - 1;

// From the font's own rows, columns and per-character metrics, whatever its
// name says: X marks a glyph that isn't there with all-zero metrics.
bool HasGlyph(const XFontStruct& font, char32_t c) noexcept {
    if (c > 0xFFFF) return false;
    const unsigned row = c >> 8, column = c & 0xFF;
    if (row < font.min_byte1 || row > font.max_byte1 || column < font.min_char_or_byte2 ||
        column > font.max_char_or_byte2) {
        return false;
    }
    if (font.per_char == nullptr) return true;
    const unsigned columns = font.max_char_or_byte2 - font.min_char_or_byte2 + 1;
    const XCharStruct& m = font.per_char[(row - font.min_byte1) * columns + (column - font.min_char_or_byte2)];
    return m.width != 0 || m.ascent != 0 || m.descent != 0 || m.lbearing != 0 || m.rbearing != 0;
}

// Only what the font's encoding can hold is asked of it: a one-row font has
// nothing beyond U+00FF, and draws '?' there.
bool DrawsAll(const XFontStruct& font, const char32_t* text, std::size_t n, bool always) noexcept {
    const bool oneRow = font.max_byte1 == 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = text[i];
        if (!always && (c > 0xFFFF || (oneRow && c > 0xFF) || c == U'\n' || c == U'\r')) continue;
        if (!HasGlyph(font, c)) return false;
    }
    return true;
}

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
// Bounds on the server's work: names listed per pattern, fonts loaded in all.
constexpr int kNamesPerPattern = 16;
constexpr int kFontsToLoad = 24;

}  // namespace

bool TextFont::Open(const Xlib& xlib, const Xft* xft, Display* display, int screen, int pixelSize, const char32_t* text,
                    std::size_t n) noexcept {
    xlib_ = &xlib;
    display_ = display;
    if (xft != nullptr) {
        // Render's record of the display comes before Xft's, so that closing
        // the display frees Xft's cached fonts while Render's record is still
        // there. The other way round, freeing them records the display with
        // Render anew, and that record outlives the display: a later display
        // at the same address would be sent requests with stale codes.
        int eventBase = 0, errorBase = 0;
        xft->XRenderQueryExtension(display, &eventBase, &errorBase);
        char name[64];
        std::snprintf(name, sizeof name, "sans-serif:pixelsize=%d", pixelSize);
        xftFont_ = xft->XftFontOpenName(display, screen, name);
        // fontconfig answers with its best face, which need not have Latin.
        for (std::size_t i = 0; xftFont_ != nullptr && i < kAlwaysDrawnLength; ++i) {
            if (xft->XftCharExists(display, xftFont_, kAlwaysDrawn[i]) == 0) {
                xft->XftFontClose(display, xftFont_);
                xftFont_ = nullptr;
            }
        }
        if (xftFont_ != nullptr) {
            xft_ = xft;
            ascent_ = xftFont_->ascent;
            descent_ = xftFont_->descent;
            return true;
        }
    }
    // The first face that draws everything; else the first that draws what
    // every window shows.
    XFontStruct* fallback = nullptr;
    int loads = 0;
    for (const char* format : kCorePatterns) {
        // "fixed" is tried whatever the bound: every server has it.
        const bool last = format == kCorePatterns[std::size(kCorePatterns) - 1];
        if (loads >= kFontsToLoad && !last) continue;
        char pattern[96];
        std::snprintf(pattern, sizeof pattern, format, pixelSize);
        int count = 0;
        char** names = xlib.XListFonts(display, pattern, kNamesPerPattern, &count);
        for (int i = 0; names != nullptr && i < count && coreFont_ == nullptr && (loads < kFontsToLoad || last);
             ++i) {
            XFontStruct* font = xlib.XLoadQueryFont(display, names[i]);
            ++loads;
            if (font == nullptr) continue;
            if (!DrawsAll(*font, kAlwaysDrawn, kAlwaysDrawnLength, true)) {
                xlib.XFreeFont(display, font);
            } else if (DrawsAll(*font, text, n, false)) {
                coreFont_ = font;
            } else if (fallback == nullptr) {
                fallback = font;
            } else {
                xlib.XFreeFont(display, font);
            }
        }
        if (names != nullptr) xlib.XFreeFontNames(names);
        if (coreFont_ != nullptr) break;
    }
    if (coreFont_ == nullptr) {
        coreFont_ = fallback;
    } else if (fallback != nullptr) {
        xlib.XFreeFont(display, fallback);
    }
    if (coreFont_ == nullptr) return false;
    ascent_ = coreFont_->ascent;
    descent_ = coreFont_->descent;
    return true;
}

TextFont::~TextFont() {
    if (xftFont_ != nullptr) xft_->XftFontClose(display_, xftFont_);
    if (coreFont_ != nullptr) xlib_->XFreeFont(display_, coreFont_);
}

int TextFont::Width(const char32_t* text, std::size_t n) const noexcept {
    if (n == 0) return 0;
    if (xftFont_ != nullptr) {
        XGlyphInfo extents{};
        xft_->XftTextExtents32(display_, xftFont_, text, static_cast<int>(n), &extents);
        return extents.xOff;
    }
    if (coreFont_ == nullptr) return 0;
    int width = 0;
    ForCorePieces(*coreFont_, text, n,
                  [&](const XChar2b* chars, int count) { width += xlib_->XTextWidth16(coreFont_, chars, count); });
    return width;
}

void TextFont::Draw(Drawable target, GC gc, XftDraw* draw, const XftColor& color, unsigned long pixel, int x, int y,
                    const char32_t* text, std::size_t n, const XRectangle& clip) const noexcept {
    if (n == 0) return;
    if (xftFont_ != nullptr) {
        if (draw == nullptr) return;
        xft_->XftDrawSetClipRectangles(draw, 0, 0, &clip, 1);
        xft_->XftDrawString32(draw, &color, xftFont_, x, y, text, static_cast<int>(n));
        xft_->XftDrawSetClip(draw, nullptr);
        return;
    }
    if (coreFont_ == nullptr) return;
    XRectangle rectangle = clip;
    xlib_->XSetClipRectangles(display_, gc, 0, 0, &rectangle, 1, kYXBanded);
    xlib_->XSetForeground(display_, gc, pixel);
    xlib_->XSetFont(display_, gc, coreFont_->fid);
    ForCorePieces(*coreFont_, text, n, [&](const XChar2b* chars, int count) {
        xlib_->XDrawString16(display_, target, gc, x, y, chars, count);
        x += xlib_->XTextWidth16(coreFont_, chars, count);
    });
    xlib_->XSetClipMask(display_, gc, 0);
}

}  // namespace kov::x11
