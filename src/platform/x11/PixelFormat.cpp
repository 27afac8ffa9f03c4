// SPDX-License-Identifier: MIT
#include "platform/x11/PixelFormat.h"

#include <bit>
#include <cstring>

namespace kov::x11 {

namespace {

// Turns 0x00RRGGBB colours into pixel values and rows in the server's layout. Set must succeed
// first: it splits each mask into a shift and a bit count with Contiguous, which refuses an empty
// mask, one with gaps or one wider than 16 bits, and stores the format. Pixel then places each
// channel by those numbers, and Convert uses Pixel and RowBytes to write padded rows, or copies
// words whole where the layouts agree.
bool Contiguous(std::uint32_t mask, int& shift, int& bits) noexcept {
    if (mask == 0) return false;
    shift = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    bits = 0;
    while ((mask & 1u) != 0) {
        mask >>= 1;
        ++bits;
    }
    return mask == 0 && bits <= 16;
}

constexpr bool kHostLittleEndian = std::endian::native == std::endian::little;

}  // namespace

bool PixelFormat::Set(const ServerInfo& server) noexcept {
    if (!Contiguous(server.redMask, red_.shift, red_.bits) || !Contiguous(server.greenMask, green_.shift, green_.bits) ||
        !Contiguous(server.blueMask, blue_.shift, blue_.bits)) {
        return false;
    }
    bitsPerPixel_ = server.bitsPerPixel;
    scanlinePad_ = server.scanlinePad;
    mostSignificantFirst_ = server.imageByteOrder == 1;
    if (bitsPerPixel_ != 8 && bitsPerPixel_ != 16 && bitsPerPixel_ != 24 && bitsPerPixel_ != 32) return false;
    // A mask bit above the pixel's width would be lost when Convert writes its bytes: red 0xFF0000
    // in 16 bits is refused. At 32 bits the test is skipped, since shifting a 32-bit value by 32
    // is undefined.
    if (bitsPerPixel_ < 32 && (server.redMask | server.greenMask | server.blueMask) >> bitsPerPixel_ != 0) return false;
    // The last comparison holds when server and host share a byte order.
    asIs_ = bitsPerPixel_ == 32 && server.redMask == 0xFF0000 && server.greenMask == 0xFF00 &&
            server.blueMask == 0xFF && mostSignificantFirst_ != kHostLittleEndian;
    return true;
}

std::uint32_t PixelFormat::Pixel(std::uint32_t rgb) const noexcept {
    const auto channel = [](std::uint32_t eight, const Channel& c) {
        // Multiplying by 257 widens 8 bits to 16 (0xFF gives 0xFFFF), so the shift keeps the top
        // bits even for channels wider than 8: 0x80 in 5 bits is 0x8080 >> 11 = 16.
        return ((eight * 257u) >> (16 - c.bits)) << c.shift;
    };
    return channel((rgb >> 16) & 0xFF, red_) | channel((rgb >> 8) & 0xFF, green_) | channel(rgb & 0xFF, blue_);
}

std::uint32_t PixelFormat::Pixel(const paint::Rgb& colour) const noexcept {
    return Pixel(static_cast<std::uint32_t>(colour.r) << 16 | static_cast<std::uint32_t>(colour.g) << 8 | colour.b);
}

std::size_t PixelFormat::RowBytes(int width) const noexcept {
    if (width <= 0 || scanlinePad_ == 0) return 0;
    const std::size_t bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel_);
    const auto pad = static_cast<std::size_t>(scanlinePad_);
    // Rounded up in bits: 3 pixels of 24 bits with a 32-bit pad are 72, so 96 bits or 12 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

void PixelFormat::Convert(const std::uint32_t* rgb, int n, std::uint8_t* out) const noexcept {
    const std::size_t row = RowBytes(n);
    if (asIs_) {
        std::memcpy(out, rgb, static_cast<std::size_t>(n) * 4);
    } else {
        const int bytes = bitsPerPixel_ / 8;
        std::uint8_t* at = out;
        for (int i = 0; i < n; ++i, at += bytes) {
            const std::uint32_t p = Pixel(rgb[i]);
            for (int b = 0; b < bytes; ++b) {
                const int shift = 8 * (mostSignificantFirst_ ? bytes - 1 - b : b);
                at[b] = static_cast<std::uint8_t>(p >> shift);
            }
        }
    }
    const std::size_t used = static_cast<std::size_t>(n) * static_cast<std::size_t>(bitsPerPixel_ / 8);
    // The padding is zeroed so that no stale buffer bytes go out with the row.
    if (row > used) std::memset(out + used, 0, row - used);
}

}  // namespace kov::x11
