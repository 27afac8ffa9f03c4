// SPDX-License-Identifier: MIT
// The server's pixels for a TrueColor screen: a colour's pixel value from
// the visual's masks, and the library's 0x00RRGGBB rows as the server's
// ZPixmap rows (8, 16, 24 or 32 bits a pixel, in its byte order, padded).
#pragma once

#include "platform/paint/Painter.h"
#include "platform/x11/ServerSetup.h"

#include <cstddef>
#include <cstdint>

namespace kov::x11 {

class PixelFormat {
public:
    // False for a format these rows can't be made in.
    bool Set(const ServerInfo& server) noexcept;

    // As the server's TrueColor allocation gives it: each channel's top bits.
    std::uint32_t Pixel(const paint::Rgb& colour) const noexcept;
    std::uint32_t Pixel(std::uint32_t rgb) const noexcept;

    // The library's 0x00RRGGBB words in this machine's order are the server's rows already.
    bool AsIs() const noexcept { return asIs_; }
    // One row of `width` pixels, padded to the scanline unit.
    std::size_t RowBytes(int width) const noexcept;
    // Writes RowBytes(n) bytes.
    void Convert(const std::uint32_t* rgb, int n, std::uint8_t* out) const noexcept;

private:
    struct Channel {
        int shift = 0;
        int bits = 0;
    };
    Channel red_, green_, blue_;
    int bitsPerPixel_ = 0;
    int scanlinePad_ = 0;
    bool mostSignificantFirst_ = false;
    bool asIs_ = false;
};

}  // namespace kov::x11
