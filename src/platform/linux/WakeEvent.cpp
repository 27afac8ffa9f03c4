// SPDX-License-Identifier: MIT
#include "platform/WakeEvent.h"

#include "platform/linux/MonotonicClock.h"
#include "platform/posix/LowDescriptors.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kov {

// An eventfd, not a condition variable: a forked child may destroy it
// whatever the parent's threads were doing, and a window loop can poll it.
WakeEvent::WakeEvent() noexcept : fd_(AboveStandardDescriptors(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {}

void WakeEvent::DescriptorKind::Close(int fd) noexcept { close(fd); }

bool WakeEvent::Valid() const noexcept { return fd_.valid(); }

void WakeEvent::Signal() noexcept {
    if (!Valid()) return;
    const std::uint64_t one = 1;
    // A full counter is still readable, which is all a signal needs.
    [[maybe_unused]] const ssize_t n = write(fd_.get(), &one, sizeof one);
}

void WakeEvent::Reset() noexcept {
    if (!Valid()) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd_.get(), &count, sizeof count);
}

bool WakeEvent::WaitFor(std::uint32_t milliseconds) noexcept {
    if (!Valid()) return false;
    const std::uint64_t deadline = MonotonicNs() + static_cast<std::uint64_t>(milliseconds) * 1000000u;
    for (;;) {
        pollfd p{fd_.get(), POLLIN, 0};
        const int rc = poll(&p, 1, MillisecondsUntil(deadline));
        if (rc > 0) return true;
        // A signal handler's interruption doesn't cut the wait short.
        if (rc == 0 || errno != EINTR) return false;
    }
}

}  // namespace kov
