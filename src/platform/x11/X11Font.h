// SPDX-License-Identifier: MIT
// The dialog's font on X11: Xft and fontconfig when they load, else a core
// X font. Measures and draws code points.
#pragma once

#include "platform/x11/XlibApi.h"

#include <cstddef>

namespace kov::x11 {

class TextFont {
public:
    TextFont() noexcept = default;
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    // A sans-serif face of this many pixels that can draw `text` (beside the
    // letters, digits and signs every window shows): through Xft when it is
    // given and opens one, else a core font chosen by its glyphs. False when
    // no face can draw them.
    bool Open(const Xlib& xlib, const Xft* xft, Display* display, int screen, int pixelSize, const char32_t* text,
              std::size_t n) noexcept;

    bool UsesXft() const noexcept { return xftFont_ != nullptr; }
    int Ascent() const noexcept { return ascent_; }
    int Descent() const noexcept { return descent_; }
    int Width(const char32_t* text, std::size_t n) const noexcept;

    // Draws with its baseline at y, clipped to `clip`: through `draw` with
    // `color` for Xft, with `gc` and `pixel` for a core font.
    void Draw(Drawable target, GC gc, XftDraw* draw, const XftColor& color, unsigned long pixel, int x, int y,
              const char32_t* text, std::size_t n, const XRectangle& clip) const noexcept;

private:
    const Xlib* xlib_ = nullptr;
    const Xft* xft_ = nullptr;
    Display* display_ = nullptr;
    XftFont* xftFont_ = nullptr;
    XFontStruct* coreFont_ = nullptr;
    int ascent_ = 0;
    int descent_ = 0;
};

}  // namespace kov::x11
