// SPDX-License-Identifier: MIT
#include "platform/wayland/CompositorSocket.h"

#include "platform/posix/LowDescriptors.h"
#include "platform/linux/MonotonicClock.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kov::wayland {

namespace {

bool Join(const char* directory, const char* name, sockaddr_un& address) noexcept {
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t room = sizeof address.sun_path;
    const std::size_t d = directory != nullptr ? std::strlen(directory) : 0;
    const std::size_t n = std::strlen(name);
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
    if (display != nullptr && display[0] == '/') return Join(nullptr, display, address);
    if (display != nullptr && display[0] == 0) return false;
    // A relative name lives in the runtime folder; without one there is none.
    if (runtime == nullptr || runtime[0] != '/') return false;
    return Join(runtime, display != nullptr ? display : "wayland-0", address);
}

bool CompositorNamed(const Environment& environment) noexcept {
    const char* display = environment.Get(Variable::WaylandDisplay);
    if (display != nullptr) return display[0] != 0;
    sockaddr_un address{};
    struct stat st {};
    return CompositorAddress(environment, address) && stat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode);
}

int MillisecondsUntil(std::uint64_t deadlineNs) noexcept {
    const std::uint64_t now = MonotonicNs();
    return now >= deadlineNs ? 0 : static_cast<int>((deadlineNs - now + 999999u) / 1000000u);
}

int ConnectBefore(const sockaddr_un& address, std::uint64_t deadlineNs, ConnectionCut* cut) noexcept {
    const int fd = AboveStandardDescriptors(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd < 0) return -1;
    if (cut != nullptr && !cut->Add(fd)) {
        cut->Remove(fd);
        close(fd);
        errno = ECANCELED;
        return -1;
    }
    const auto* to = reinterpret_cast<const sockaddr*>(&address);
    int error = ETIMEDOUT;
    for (;;) {
        if (connect(fd, to, sizeof address) == 0) return fd;
        error = errno;
        if (error == EINTR) continue;
        if (cut != nullptr && cut->IsCut()) {
            error = ECANCELED;
            break;
        }
        const int left = MillisecondsUntil(deadlineNs);
        if (error == EAGAIN) {
            // A local listener whose queue is full refuses at once; ask again shortly.
            if (left == 0) {
                error = ETIMEDOUT;
                break;
            }
            poll(nullptr, 0, left < 10 ? left : 10);
            continue;
        }
        if (error != EINPROGRESS) break;
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        socklen_t size = sizeof error;
        if (ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
        if (ready == 0 || error == 0) error = ETIMEDOUT;
        break;
    }
    if (cut != nullptr) cut->Remove(fd);
    close(fd);
    errno = error;
    return -1;
}

}  // namespace kov::wayland
