// SPDX-License-Identifier: MIT
#include "platform/x11/ServerSetup.h"

#include <bit>
#include <cstring>

namespace kov::x11 {

namespace {

// Validates the server's setup reply and extracts one screen's settings. SetupHeader judges the
// first 8 bytes and derives the full length, which ParseSetup requires to equal the bytes it was
// given. ParseSetup then walks the variable-length part with one offset, checking the room left
// before it reads each record, and fills ServerInfo on the way. After a false return that struct
// may be partly filled.
constexpr std::size_t kFixedBytes = 40;
constexpr std::size_t kFormatBytes = 8;
constexpr std::size_t kScreenBytes = 40;
constexpr std::size_t kDepthBytes = 8;
constexpr std::size_t kVisualBytes = 24;
// The protocol's least maximum request length, in 4-byte units.
constexpr std::uint16_t kLeastRequestWords = 4096;

// Copies rather than casts, because the buffer need not be aligned for T. The bounds are the
// caller's to check.
template <class T>
T At(const std::uint8_t* p, std::size_t offset) noexcept {
    T value;
    std::memcpy(&value, p + offset, sizeof value);
    return value;
}

}  // namespace

SetupStatus SetupHeader(const std::uint8_t header[8], std::size_t& bytes) noexcept {
    // 0 Failed, 2 Authenticate: refused, whatever follows.
    if (header[0] != 1) return header[0] == 0 || header[0] == 2 ? SetupStatus::Refused : SetupStatus::Garbled;
    // Protocol 11 in our byte order; a server answering in the other order
    // (or not speaking X) shows here.
    if (At<std::uint16_t>(header, 2) != 11) return SetupStatus::Garbled;
    // The length field counts 4-byte units after these 8 bytes: 8 units make 40 bytes, the least
    // accepted.
    bytes = 8 + 4 * static_cast<std::size_t>(At<std::uint16_t>(header, 6));
    return bytes >= kFixedBytes ? SetupStatus::Accepted : SetupStatus::Garbled;
}

bool ParseSetup(const std::uint8_t* p, std::size_t n, unsigned screen, ServerInfo& out) noexcept {
    out = ServerInfo();
    std::size_t bytes = 0;
    // The size test comes first, as SetupHeader reads 8 bytes without knowing n.
    if (n < kFixedBytes || SetupHeader(p, bytes) != SetupStatus::Accepted || bytes != n) return false;
    const auto base = At<std::uint32_t>(p, 12);
    const auto mask = At<std::uint32_t>(p, 16);
    // libxcb hands out ids from these: a mask of at least 2^16 ids that
    // doesn't overlap the base, so that it never has to ask for more.
    if (std::popcount(mask) < 16 || (base & mask) != 0) return false;
    out.maxRequestWords = At<std::uint16_t>(p, 26);
    if (out.maxRequestWords < kLeastRequestWords) return false;
    const std::uint8_t screens = p[28];
    const std::uint8_t formats = p[29];
    out.imageByteOrder = p[30];
    out.minKeycode = p[34];
    out.maxKeycode = p[35];
    if (out.imageByteOrder > 1 || out.minKeycode < 8 || out.maxKeycode < out.minKeycode) return false;

    // The vendor string's length moves everything after it: 21 bytes take 24, so the formats start
    // at 64.
    std::size_t at = kFixedBytes + Padded(At<std::uint16_t>(p, 24));
    const std::size_t formatsAt = at;
    at += formats * kFormatBytes;
    // From here on `at` stays within n, which keeps the unsigned n - at below from wrapping.
    if (at > n || screen >= screens) return false;
    // Screens vary in size, so those before the chosen one must be walked to find it; those after
    // it are walked too, and a truncated one fails the reply.
    for (unsigned s = 0; s < screens; ++s) {
        if (n - at < kScreenBytes) return false;
        const std::uint8_t* sp = p + at;
        const std::uint8_t depths = sp[39];
        at += kScreenBytes;
        const bool chosen = s == screen;
        if (chosen) {
            out.root = At<std::uint32_t>(sp, 0);
            out.colormap = At<std::uint32_t>(sp, 4);
            out.width = At<std::uint16_t>(sp, 20);
            out.height = At<std::uint16_t>(sp, 22);
            out.rootVisual = At<std::uint32_t>(sp, 32);
            // Needed before the depths are walked, since the root visual is matched by depth as
            // well as by id.
            out.rootDepth = sp[38];
        }
        bool visualFound = false;
        for (unsigned d = 0; d < depths; ++d) {
            if (n - at < kDepthBytes) return false;
            const std::uint8_t depth = p[at];
            const auto visuals = At<std::uint16_t>(p, at + 2);
            at += kDepthBytes;
            // One check covers the whole visual list, so the loop below reads without its own: 50
            // bytes left hold 2 visuals, and a count of 3 is refused.
            if ((n - at) / kVisualBytes < visuals) return false;
            for (unsigned v = 0; v < visuals; ++v, at += kVisualBytes) {
                const std::uint8_t* vp = p + at;
                if (!chosen || depth != out.rootDepth || At<std::uint32_t>(vp, 0) != out.rootVisual) continue;
                out.visualClass = vp[4];
                out.redMask = At<std::uint32_t>(vp, 8);
                out.greenMask = At<std::uint32_t>(vp, 12);
                out.blueMask = At<std::uint32_t>(vp, 16);
                visualFound = true;
            }
        }
        if (chosen && !visualFound) return false;
    }
    // Formats precede the screens in the reply but are read last, once the root depth is known.
    // Without a match bitsPerPixel stays 0 and the final test fails; with several, the last wins.
    for (unsigned f = 0; f < formats; ++f) {
        const std::uint8_t* fp = p + formatsAt + f * kFormatBytes;
        if (fp[0] != out.rootDepth) continue;
        out.bitsPerPixel = fp[1];
        out.scanlinePad = fp[2];
    }
    const bool padOk = out.scanlinePad == 8 || out.scanlinePad == 16 || out.scanlinePad == 32;
    return out.root != 0 && out.width > 0 && out.height > 0 && out.rootDepth > 0 && out.bitsPerPixel != 0 && padOk;
}

}  // namespace kov::x11
