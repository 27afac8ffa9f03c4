#include "platform/x11/X11Font.h"

#include <cstdio>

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

}  // namespace

bool TextFont::Open(const Xlib& xlib, const Xft* xft, Display* display, int screen, int pixelSize) noexcept {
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
        if (xftFont_ != nullptr) {
            xft_ = xft;
            ascent_ = xftFont_->ascent;
            descent_ = xftFont_->descent;
            return true;
        }
    }
    // Sans-serif faces of the size first, then any face of it, then the
    // server's own "fixed", which every X server has.
    char patterns[4][96];
    std::snprintf(patterns[0], sizeof patterns[0], "-*-helvetica-medium-r-normal--%d-*-*-*-p-*-iso10646-1", pixelSize);
    std::snprintf(patterns[1], sizeof patterns[1], "-*-helvetica-medium-r-normal--%d-*-*-*-p-*-iso8859-1", pixelSize);
    std::snprintf(patterns[2], sizeof patterns[2], "-*-*-medium-r-normal--%d-*-*-*-*-*-iso10646-1", pixelSize);
    std::snprintf(patterns[3], sizeof patterns[3], "fixed");
    for (const char* pattern : patterns) {
        coreFont_ = xlib.XLoadQueryFont(display, pattern);
        if (coreFont_ != nullptr) break;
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
