// SPDX-License-Identifier: MIT
#include "platform/paint/PixelCanvas.h"

#include <algorithm>
#include <climits>
#include <new>

namespace kov::paint {

namespace {

// The layout's own bound on a side, and a quarter of a gigabyte in all.
constexpr int kMostSide = 0x7FFF;
constexpr long long kMostPixels = 1LL << 26;

std::uint32_t Pixel(Colour colour) noexcept {
    const Rgb& c = kColours[colour];
    return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

// a * b / 255, rounded as X's Render extension rounds it.
unsigned Multiply(unsigned a, unsigned b) noexcept {
    const unsigned t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The text colour over `under` at this coverage: the glyph as a mask, as
// Render composites a solid colour through one.
std::uint32_t Blend(std::uint32_t text, std::uint32_t under, unsigned coverage) noexcept {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned t = (text >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(Multiply(t, coverage) + Multiply(u, 255 - coverage)) << shift;
    }
    return out;
}

// [from, to) of one axis inside [low, high), in 64 bits so that no
// coordinate, width or sum of them wraps.
struct Span {
    long long from, to;
    bool Empty() const noexcept { return from >= to; }
};
Span Clip(long long start, long long length, long long low, long long high) noexcept {
    return {std::max(start, low), std::min(start + length, high)};
}

}  // namespace

bool PixelCanvas::Allocate(int width, int height) noexcept {
    pixels_.reset();
    columns_ = rows_ = 0;
    if (width <= 0 || height <= 0 || width > kMostSide || height > kMostSide ||
        static_cast<long long>(width) * height > kMostPixels) {
        return false;
    }
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    pixels_.reset(new (std::nothrow) std::uint32_t[count]);
    if (!pixels_) return false;
    std::fill(pixels_.get(), pixels_.get() + count, Pixel(kFace));
    columns_ = width;
    rows_ = height;
    return true;
}

void PixelCanvas::Fill(Colour colour, int left, int top, int width, int height) noexcept {
    if (!pixels_ || colour < 0 || colour >= kColourCount || width <= 0 || height <= 0) return;
    const Span across = Clip(left, width, 0, columns_);
    const Span down = Clip(top, height, 0, rows_);
    if (across.Empty() || down.Empty()) return;
    const std::uint32_t pixel = Pixel(colour);
    for (long long y = down.from; y < down.to; ++y) {
        std::uint32_t* row = pixels_.get() + y * columns_;
        std::fill(row + across.from, row + across.to, pixel);
    }
}

int PixelCanvas::Width(const char32_t* text, std::size_t n) const noexcept {
    if (text == nullptr) return 0;
    long long width = 0;
    for (std::size_t i = 0; i < n; ++i) {
        width += face_.Advance(text[i]);
        if (width > INT_MAX) return INT_MAX;
        if (width < INT_MIN) return INT_MIN;
    }
    return static_cast<int>(width);
}

// The glyphs' coverage is added up first, and the sum blended once, as
// Render draws a string through a mask: where two glyphs touch, their ink
// meets without a seam, and the pixels are Xft's.
void PixelCanvas::Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
                       int clipHeight) noexcept {
    if (!pixels_ || text == nullptr || n == 0 || clipWidth <= 0 || clipHeight <= 0) return;
    const Span across = Clip(clipLeft, clipWidth, 0, columns_);
    const Span down = Clip(clipTop, clipHeight, 0, rows_);
    if (across.Empty() || down.Empty()) return;

    // Each glyph's place inside the clip; `with` takes it and its image. The
    // image is good until the next call on the face: used before the advance is asked.
    struct Placed {
        const GlyphImage& glyph;
        long long left, top;
        Span columns, rows;
    };
    const auto forGlyphs = [&](auto&& with) noexcept {
        long long pen = x;
        for (std::size_t i = 0; i < n; ++i) {
            GlyphImage glyph;
            if (face_.Render(text[i], glyph) && glyph.coverage != nullptr && glyph.width > 0 && glyph.height > 0 &&
                glyph.pitch >= glyph.width) {
                const long long left = pen + glyph.left, top = static_cast<long long>(y) - glyph.top;
                const Placed placed{glyph, left, top, Clip(left, glyph.width, across.from, across.to),
                                    Clip(top, glyph.height, down.from, down.to)};
                if (!placed.columns.Empty() && !placed.rows.Empty()) with(placed);
            }
            pen += face_.Advance(text[i]);
        }
    };

    Span inkX{across.to, across.from}, inkY{down.to, down.from};
    forGlyphs([&](const Placed& p) noexcept {
        inkX = {std::min(inkX.from, p.columns.from), std::max(inkX.to, p.columns.to)};
        inkY = {std::min(inkY.from, p.rows.from), std::max(inkY.to, p.rows.to)};
    });
    if (inkX.Empty() || inkY.Empty()) return;
    const long long inkWidth = inkX.to - inkX.from;
    const auto bytes = static_cast<std::size_t>(inkWidth * (inkY.to - inkY.from));
    if (bytes > maskBytes_) {
        mask_.reset(new (std::nothrow) unsigned char[bytes]);
        maskBytes_ = mask_ ? bytes : 0;
    }
    const std::uint32_t colour = Pixel(kText);
    if (!mask_) {
        // Without room for the sum, glyph by glyph.
        forGlyphs([&](const Placed& p) noexcept {
            for (long long row = p.rows.from; row < p.rows.to; ++row) {
                const unsigned char* coverage = p.glyph.coverage + (row - p.top) * p.glyph.pitch;
                std::uint32_t* to = pixels_.get() + row * columns_;
                for (long long column = p.columns.from; column < p.columns.to; ++column) {
                    const unsigned a = coverage[column - p.left];
                    if (a != 0) to[column] = Blend(colour, to[column], a);
                }
            }
        });
        return;
    }
    unsigned char* mask = mask_.get();
    std::fill(mask, mask + bytes, static_cast<unsigned char>(0));
    forGlyphs([&](const Placed& p) noexcept {
        for (long long row = p.rows.from; row < p.rows.to; ++row) {
            const unsigned char* coverage = p.glyph.coverage + (row - p.top) * p.glyph.pitch;
            unsigned char* sum = mask + (row - inkY.from) * inkWidth;
            for (long long column = p.columns.from; column < p.columns.to; ++column) {
                unsigned char& at = sum[column - inkX.from];
                const unsigned total = at + coverage[column - p.left];
                at = static_cast<unsigned char>(total < 255 ? total : 255);
            }
        }
    });
    for (long long row = inkY.from; row < inkY.to; ++row) {
        const unsigned char* sum = mask + (row - inkY.from) * inkWidth;
        std::uint32_t* to = pixels_.get() + row * columns_ + inkX.from;
        for (long long column = 0; column < inkWidth; ++column) {
            const unsigned a = sum[column];
            if (a == 255) {
                to[column] = colour;
            } else if (a != 0) {
                to[column] = Blend(colour, to[column], a);
            }
        }
    }
}

}  // namespace kov::paint
