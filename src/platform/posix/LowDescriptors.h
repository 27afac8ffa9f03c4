// SPDX-License-Identifier: MIT
// Descriptors 0, 1 and 2 are the host's, even when it has closed them: a
// descriptor of ours given one of those numbers would take the host's next
// printf, or be closed by it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace kov {

// Moves fd to a number above 2 (close-on-exec); the result, or -1.
inline int AboveStandardDescriptors(int fd) noexcept {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

}  // namespace kov
