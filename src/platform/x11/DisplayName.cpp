// SPDX-License-Identifier: MIT
#include "platform/x11/DisplayName.h"

#include <cstring>

namespace kov::x11 {

namespace {

// Display numbers past this have no TCP port (6000 + number), and no
// server uses them for a local socket either.
constexpr unsigned long kMostNumber = 65535 - 6000;
constexpr unsigned long kMostScreen = 255;

// Digits only, at least one, up to `most`; `end` is left after them.
bool Number(const char* at, unsigned long most, unsigned& out, const char*& end) noexcept {
    unsigned long value = 0;
    const char* p = at;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > most) return false;
        ++p;
    }
    if (p == at) return false;
    out = static_cast<unsigned>(value);
    end = p;
    return true;
}

bool Is(const char* text, std::size_t n, const char* word) noexcept {
    return std::strlen(word) == n && std::memcmp(text, word, n) == 0;
}

}  // namespace

bool ParseDisplayName(const char* name, DisplayName& out) noexcept {
    out = DisplayName();
    if (name == nullptr || name[0] == 0) return false;
    const char* protocol = name;
    std::size_t protocolLength = 0;
    const char* rest = name;
    if (const char* slash = std::strrchr(name, '/')) {
        protocolLength = static_cast<std::size_t>(slash - name);
        rest = slash + 1;
    }
    const bool unix = Is(protocol, protocolLength, "unix");
    const bool tcp = Is(protocol, protocolLength, "tcp") || Is(protocol, protocolLength, "inet") ||
                     Is(protocol, protocolLength, "inet6");
    if (protocolLength > 0 && !unix && !tcp) return false;

    const char* colon = std::strrchr(rest, ':');
    if (colon == nullptr) return false;
    const char* end = nullptr;
    if (!Number(colon + 1, kMostNumber, out.number, end)) return false;
    if (*end == '.') {
        if (!Number(end + 1, kMostScreen, out.screen, end)) return false;
    }
    if (*end != 0) return false;

    const char* host = rest;
    std::size_t hostLength = static_cast<std::size_t>(colon - rest);
    if (!unix && hostLength > 0 && !Is(host, hostLength, "unix")) {
        out.transport = DisplayTransport::Tcp;
        if (hostLength >= 2 && host[0] == '[' && host[hostLength - 1] == ']') {
            ++host;
            hostLength -= 2;
            out.ipv6Only = true;
        }
        if (hostLength == 0 || hostLength >= sizeof out.host) return false;
        std::memcpy(out.host, host, hostLength);
        out.host[hostLength] = 0;
        return true;
    }
    // With the tcp protocol and no host, libxcb tries the local socket only
    // as the unix protocol allows, and so fails.
    if (tcp) return false;
    out.transport = protocolLength == 0 && hostLength == 0 ? DisplayTransport::LocalThenTcp : DisplayTransport::Local;
    return true;
}

}  // namespace kov::x11
