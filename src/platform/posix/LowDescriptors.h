// SPDX-License-Identifier: MIT
// Descriptors 0, 1 and 2 are the host's, even when it has closed them: a
// descriptor of ours given one of those numbers would take the host's next
// printf, or be closed by it.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kov {

// Moves fd to a number above 2 (close-on-exec); the result, or -1.
inline int AboveStandardDescriptors(int fd) noexcept {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// While it lives, every closed descriptor among 0, 1 and 2 is held open on
// /dev/null, for code that opens descriptors we can't renumber (libX11's
// connection). They are closed again after, so the host's stay closed.
class StandardDescriptorsHeld {
public:
    StandardDescriptorsHeld() noexcept {
        // Two holders at once would each give back what the other relies on.
        pthread_mutex_lock(&Lock());
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) continue;
            const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
            if (opened == fd) {
                held_[fd] = true;
            } else if (opened >= 0) {
                // A lower number was free after all, or a host thread took this one.
                close(opened);
            }
        }
    }
    ~StandardDescriptorsHeld() {
        for (int fd = 0; fd <= 2; ++fd) {
            if (held_[fd]) close(fd);
        }
        pthread_mutex_unlock(&Lock());
    }
    StandardDescriptorsHeld(const StandardDescriptorsHeld&) = delete;
    StandardDescriptorsHeld& operator=(const StandardDescriptorsHeld&) = delete;

private:
    static pthread_mutex_t& Lock() noexcept {
        static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
        return lock;
    }
    bool held_[3] = {false, false, false};
};

}  // namespace kov
