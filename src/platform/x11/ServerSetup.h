// SPDX-License-Identifier: MIT
// The X server's setup reply, read and checked before libxcb sees it: every
// length within the reply, and the values libxcb relies on sane, so that a
// server that lies can't make it allocate, wait or fail later.
#pragma once

#include "platform/x11/XcbApi.h"

#include <cstddef>
#include <cstdint>

namespace kov::x11 {

// What the window needs of the server and of its screen.
struct ServerInfo {
    std::uint16_t maxRequestWords = 0;  // 4-byte units
    std::uint8_t imageByteOrder = 0;    // 0: least significant byte first
    std::uint8_t minKeycode = 0, maxKeycode = 0;
    XId root = 0;
    XId colormap = 0;
    std::uint32_t rootVisual = 0;
    std::uint8_t rootDepth = 0;
    std::uint16_t width = 0, height = 0;  // the screen's pixels
    std::uint8_t visualClass = 0;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    std::uint8_t bitsPerPixel = 0;  // of the root depth's pixmap format
    std::uint8_t scanlinePad = 0;   // bits
};

// The status of a reply's first 8 bytes, in this machine's byte order.
enum class SetupStatus { Accepted, Refused, Garbled };
// Accepted: `bytes` (the whole reply's length) is set.
// A length rounded up to the protocol's 4-byte units.
constexpr std::size_t Padded(std::size_t n) noexcept { return (n + 3) & ~std::size_t{3}; }

SetupStatus SetupHeader(const std::uint8_t header[8], std::size_t& bytes) noexcept;

// The whole reply, and the screen that DISPLAY names; false when anything
// in it doesn't hold together, or the screen isn't there.
bool ParseSetup(const std::uint8_t* reply, std::size_t n, unsigned screen, ServerInfo& out) noexcept;

}  // namespace kov::x11
