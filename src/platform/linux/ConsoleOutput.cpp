// SPDX-License-Identifier: MIT
#include "platform/ConsoleOutput.h"

#include "platform/Terminal.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/posix/LowDescriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kov {

void ConsoleDescriptorKind::Close(int descriptor) noexcept { close(descriptor); }

namespace {

using Descriptor = UniqueHandle<ConsoleDescriptorKind>;

// The descriptor of a run on a terminal whose line is open, taken by
// whichever comes first: the run's end or the process's exit.
std::atomic<int> g_openLine{-1};
std::atomic<bool> g_clearAtExit{false};
std::atomic<bool> g_exiting{false};

std::uint64_t After(std::uint32_t ms) noexcept { return MonotonicNs() + std::uint64_t{ms} * 1000000u; }

// True once fd can be written, or says why not (POLLERR, POLLHUP: the
// write tells); false at the deadline or on a signal.
bool Writable(int fd, std::uint64_t deadline) noexcept {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, MillisecondsUntil(deadline)) == 1;
}

// Never blocks past its bounds: a blocking write of fewer than PIPE_BUF
// bytes after POLLOUT doesn't wait on a pipe, and O_NONBLOCK can't be set on
// a duplicate, whose file status flags are the host's.
ConsoleStream::Result WriteWithin(int fd, const char* bytes, std::size_t n, std::uint32_t waitMs) noexcept {
    std::uint64_t deadline = After(waitMs);
    std::size_t done = 0;
    while (done < n) {
        if (!Writable(fd, deadline)) {
            if (done == 0) return ConsoleStream::Result::Later;
            if (MonotonicNs() >= deadline) return ConsoleStream::Result::Failed;
            continue;
        }
        const ssize_t wrote = write(fd, bytes + done, n - done);
        if (wrote > 0) {
            if (done == 0 && static_cast<std::size_t>(wrote) < n) deadline = After(kFinalWriteWaitMs);
            done += static_cast<std::size_t>(wrote);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (done == 0) return ConsoleStream::Result::Later;
        } else {
            return ConsoleStream::Result::Failed;
        }
    }
    return ConsoleStream::Result::Written;
}

// The process exits with a bar's line open on a terminal: the line is ended
// here, on a descriptor of this handler's own, and the worker, which may
// still draw a pass before the process is gone, draws it into /dev/null.
void EndOpenLine() {
    g_exiting.store(true, std::memory_order_relaxed);
    const int line = g_openLine.exchange(-1, std::memory_order_acq_rel);
    if (line < 0) return;
    // The host's last bytes before the line's end, as with every frame.
    std::fflush(stdout);
    const Descriptor own(fcntl(line, F_DUPFD_CLOEXEC, 3));
    {
        const Descriptor nowhere(AboveStandardDescriptors(open("/dev/null", O_WRONLY | O_CLOEXEC)));
        if (nowhere.valid()) dup3(nowhere.get(), line, O_CLOEXEC);
    }
    if (!own.valid()) return;
    char end[sizeof kTerminalProgressClear + 1];
    std::size_t n = 0;
    if (g_clearAtExit.load(std::memory_order_acquire)) {
        n = sizeof kTerminalProgressClear - 1;
        std::memcpy(end, kTerminalProgressClear, n);
    }
    end[n++] = '\n';
    WriteWithin(own.get(), end, n, kExitWriteWaitMs);
}

// A forked child's exit must not end its parent's line.
void ForgetOpenLineInChild() { g_openLine.store(-1, std::memory_order_relaxed); }

void RegisterExitOnce() noexcept {
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, &ForgetOpenLineInChild);
        return std::atexit(&EndOpenLine) == 0;
    }();
    (void)registered;
}

}  // namespace

bool ConsoleStream::Open(std::FILE* host) noexcept {
    Close();
    if (host == nullptr) return false;
    std::fflush(host);
    const int fd = fileno(host);
    if (fd < 0) return false;
    descriptor_.reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!descriptor_.valid()) return false;
    host_ = host;
    return true;
}

void ConsoleStream::Close() noexcept {
    // A descriptor the exit has taken stays open: the exit may be moving
    // /dev/null onto its number right now.
    if (!ReleaseLineAtExit()) descriptor_.release();
    descriptor_.reset();
    host_ = nullptr;
}

bool ConsoleStream::ReleaseLineAtExit() noexcept {
    if (!lineAtExit_) return true;
    lineAtExit_ = false;
    int line = descriptor_.get();
    // Lost to the exit, or forgotten in a forked child, where it is ours to close.
    return g_openLine.compare_exchange_strong(line, -1, std::memory_order_acq_rel) ||
           !g_exiting.load(std::memory_order_relaxed);
}

ConsoleStream::Result ConsoleStream::Write(const char* bytes, std::size_t n, std::uint32_t waitMs) noexcept {
    if (!descriptor_.valid()) return Result::Failed;
    if (host_ != nullptr) std::fflush(host_);
    return WriteWithin(descriptor_.get(), bytes, n, waitMs);
}

// Terminals here take UTF-8 bytes; the caller writes those.
bool ConsoleStream::WriteConsoleLine(const KOVSysWideChar*, std::size_t) noexcept { return false; }

// Only a terminal answers TIOCGWINSZ; files and pipes fail it with ENOTTY.
int ConsoleStream::Columns() const noexcept {
    if (!descriptor_.valid()) return 0;
    winsize size{};
    if (ioctl(descriptor_.get(), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool ConsoleStream::IsTerminal() const noexcept { return descriptor_.valid() && isatty(descriptor_.get()) == 1; }

void ConsoleStream::EndLineAtExit(bool clear) noexcept {
    if (!IsTerminal()) return;
    RegisterExitOnce();
    g_clearAtExit.store(clear, std::memory_order_release);
    if (!lineAtExit_) g_openLine.store(descriptor_.get(), std::memory_order_release);
    lineAtExit_ = true;
}

}  // namespace kov
