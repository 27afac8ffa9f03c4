// SPDX-License-Identifier: MIT
// A host in a forked child process, for what only a whole process shows: a
// fork, its standard descriptors, its exit. Every wait on it is bounded, so a
// child that hangs fails its test instead of stalling the run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace kovtest {

inline constexpr unsigned kChildDeadlineMs = 20000;

// A child forked while the parent has other threads, that then starts threads
// or allocates: ThreadSanitizer refuses it outright, and AddressSanitizer's
// allocator can be left locked by a parent thread. glibc's own allocator and
// threads are fork-safe; only those runs skip such tests.
// Valgrind's scheduler has been seen to leave such a child stuck as well.
inline bool ForkWithThreadsUnsupported() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::string(preload).find("vgpreload") != std::string::npos;
#endif
}
inline constexpr const char* kForkSkipReason =
    "the sanitizer's or valgrind's runtime is not fork-safe while the parent has other threads";
inline constexpr int kChildKilled = -1;

class ChildProcess {
public:
    // Starts body in a child, with its standard output on `out` when that is
    // not -1. The child ends with body's result.
    explicit ChildProcess(const std::function<int()>& body, int out = -1) {
        std::fflush(stdout);
        std::fflush(stderr);
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            // Its own watchdog too, should the test's wait go first.
            alarm(kChildDeadlineMs / 1000 + 10);
            if (out >= 0 && dup2(out, 1) < 0) _exit(120);
            _exit(body());
        }
    }
    ~ChildProcess() { Wait(0); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The child's exit code (128 + the signal when one ended it), or
    // kChildKilled once it has been killed for outliving the deadline.
    int Wait(unsigned deadlineMs = kChildDeadlineMs) {
        if (pid_ <= 0) return result_;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (done < 0 || std::chrono::steady_clock::now() >= end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return result_ = kChildKilled;
            }
            usleep(1000);
        }
        pid_ = -1;
        result_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result_;
    }

private:
    pid_t pid_ = -1;
    int result_ = kChildKilled;
};

// Reads fd until its end or the deadline; what came.
inline std::string ReadAll(int fd, unsigned deadlineMs = kChildDeadlineMs) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
            break;
        }
    }
    return text;
}

}  // namespace kovtest
