// SPDX-License-Identifier: MIT
// Text as the library rasterises it itself: a face that measures code points
// and hands out each glyph's coverage, for a canvas of pixels to blend.
#pragma once

#include <cstddef>
#include <memory>

namespace kov::paint {

// One glyph's greyscale coverage (0 none .. 255 full), placed relative to the
// pen on the baseline: its top-left pixel is at (pen + left, baseline - top).
struct GlyphImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes from one row to the next
    const unsigned char* coverage = nullptr;
};

class TextFace {
public:
    virtual ~TextFace() = default;
    // Pixels above and below the baseline.
    virtual int Ascent() const noexcept = 0;
    virtual int Descent() const noexcept = 0;
    // The pen's advance in whole pixels.
    virtual int Advance(char32_t c) const noexcept = 0;
    virtual bool Has(char32_t c) const noexcept = 0;
    // The glyph, valid until the next call on this face; false when there is
    // nothing to draw (a blank, or a glyph the face lacks).
    virtual bool Render(char32_t c, GlyphImage& out) const noexcept = 0;
};

// The desktop's sans-serif face, as fontconfig matches it, at this many
// pixels, rasterised by FreeType with greyscale antialiasing: one that draws
// the letters, digits and signs every window shows, and `text` as far as a
// face can. Both libraries are loaded at run time; null without either, or
// without such a face (paint/SystemFace.cpp).
std::unique_ptr<TextFace> OpenSystemFace(int pixelSize, const char32_t* text, std::size_t n) noexcept;

// Loads and starts both libraries once per process, and is true when they
// are there. Their start reads the environment (fontconfig's configuration,
// the languages, FREETYPE_PROPERTIES), which only the host's own threads
// may do: call it on one before any face is opened. Opening a face after it
// reads nothing from the environment; without it, the first face starts them.
bool PrepareFonts() noexcept;

}  // namespace kov::paint
