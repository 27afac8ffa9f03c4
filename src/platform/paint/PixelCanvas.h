// SPDX-License-Identifier: MIT
// A canvas of the library's own pixels, which a presenter hands to its window
// system as they are: rows of 0x00RRGGBB words, top row first.
#pragma once

#include "platform/paint/Painter.h"
#include "platform/paint/TextFace.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kov::paint {

class PixelCanvas final : public Canvas {
public:
    // The text is drawn in `face`, which outlives the canvas.
    explicit PixelCanvas(const TextFace& face) noexcept : face_(face) {}

    // Width x height pixels, all of the dialog's face colour; false (and
    // nothing held) when they can't be had or the size is absurd.
    bool Allocate(int width, int height) noexcept;
    int Columns() const noexcept { return columns_; }
    int Rows() const noexcept { return rows_; }
    const std::uint32_t* Pixels() const noexcept { return pixels_.get(); }

    void Fill(Colour colour, int left, int top, int width, int height) noexcept override;
    int Ascent() const noexcept override { return face_.Ascent(); }
    int Descent() const noexcept override { return face_.Descent(); }
    int Width(const char32_t* text, std::size_t n) const noexcept override;
    void Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
              int clipHeight) noexcept override;

private:
    const TextFace& face_;
    std::unique_ptr<std::uint32_t[]> pixels_;
    std::unique_ptr<unsigned char[]> mask_;  // one text's coverage, reused
    std::size_t maskBytes_ = 0;
    int columns_ = 0;
    int rows_ = 0;
};

}  // namespace kov::paint
