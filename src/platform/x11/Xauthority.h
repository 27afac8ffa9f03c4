// SPDX-License-Identifier: MIT
// The MIT-MAGIC-COOKIE-1 for a display from an Xauthority file, chosen as
// libXau chooses it: the first record of that name whose family and address
// are the connection's (or that is FamilyWild), and whose display number is
// the display's (or empty). Records are a family (16 bits, big-endian) and
// four counted strings (address, number, name, data).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov {
class Environment;
}

namespace kov::x11 {

inline constexpr std::uint16_t kFamilyInternet = 0;
inline constexpr std::uint16_t kFamilyInternet6 = 6;
inline constexpr std::uint16_t kFamilyLocal = 256;
inline constexpr std::uint16_t kFamilyWild = 65535;

// Who is asking: the family and address of the connection's peer (for the
// local socket and the loopback, FamilyLocal and this machine's name), and
// the display number in decimal.
struct AuthorityQuery {
    std::uint16_t family = kFamilyLocal;
    const unsigned char* address = nullptr;
    std::size_t addressLength = 0;
    const char* number = nullptr;
    std::size_t numberLength = 0;
};

struct AuthCookie {
    unsigned char data[256];
    std::size_t length = 0;  // 0: none
};

// The cookie from the file's bytes; false when no record fits.
bool FindCookie(const unsigned char* file, std::size_t n, const AuthorityQuery& query, AuthCookie& out) noexcept;

// The query for a connected socket and a display number: the peer's
// address, as libxcb takes it. False for a family X can't authorise.
struct PeerAddress {
    std::uint16_t family = kFamilyLocal;
    unsigned char address[256] = {};
    std::size_t length = 0;
    char number[16] = {};
};
bool PeerOf(int socket, unsigned displayNumber, PeerAddress& out) noexcept;

// The cookie from XAUTHORITY, else $HOME/.Xauthority, as the host had them
// at Create; a file that isn't a regular one, or is larger than any sane
// one, is not read.
bool ReadCookie(const Environment& environment, const PeerAddress& peer, AuthCookie& out) noexcept;

inline constexpr char kMitMagicCookie[] = "MIT-MAGIC-COOKIE-1";

}  // namespace kov::x11
