// A descriptor that a window's loop waits on beside its window system's, so
// one wait serves both; other threads make it readable.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kov::dialoghost {

class WakeDescriptor {
public:
    WakeDescriptor() noexcept : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;

    bool Valid() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }

    // Stays readable until Drain, however often it is signalled.
    void Signal() noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
    }
    void Drain() noexcept {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

}  // namespace kov::dialoghost
