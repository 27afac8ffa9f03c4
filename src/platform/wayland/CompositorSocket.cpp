// SPDX-License-Identifier: MIT
#include "platform/wayland/CompositorSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

namespace kov::wayland {

namespace {

bool Join(const char* directory, const char* name, sockaddr_un& address) noexcept {
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t room = sizeof address.sun_path;
    const std::size_t d = directory != nullptr ? std::strlen(directory) : 0;
    const std::size_t n = std::strlen(name);
    // Counts the slash and the ending zero: with the 108 bytes Linux gives sun_path, directory and
    // name may have 106 characters together.
    if (d + 1 + n + 1 > room) return false;
    std::size_t at = 0;
    if (directory != nullptr) {
        std::memcpy(address.sun_path, directory, d);
        at = d;
        address.sun_path[at++] = '/';
    }
    std::memcpy(address.sun_path + at, name, n + 1);
    return true;
}

}  // namespace

bool CompositorAddress(const Environment& environment, sockaddr_un& address) noexcept {
    const char* display = environment.Get(Variable::WaylandDisplay);
    const char* runtime = environment.Get(Variable::XdgRuntimeDir);
    // An absolute name needs no runtime folder, so it is settled before runtime is looked at.
    if (display != nullptr && display[0] == '/') return Join(nullptr, display, address);
    // Set but empty means no compositor, while unset falls back to wayland-0 below.
    if (display != nullptr && display[0] == 0) return false;
    // A relative name lives in the runtime folder; without one there is none.
    if (runtime == nullptr || runtime[0] != '/') return false;
    return Join(runtime, display != nullptr ? display : "wayland-0", address);
}

// A WAYLAND_DISPLAY that is set and not empty is believed without a look at the file system. With
// it unset, the default path must exist and be a socket; a plain file of that name doesn't count.
bool CompositorNamed(const Environment& environment) noexcept {
    const char* display = environment.Get(Variable::WaylandDisplay);
    if (display != nullptr) return display[0] != 0;
    sockaddr_un address{};
    struct stat st {};
    return CompositorAddress(environment, address) && stat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace kov::wayland
