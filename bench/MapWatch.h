// SPDX-License-Identifier: MIT
// A second X client that watches the root window for the next window that
// is mapped, for the window benchmarks (the server's MapNotify, as a window
// manager would see it), and reads the X server's own CPU time.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kovbench {

class MapWatch {
public:
    MapWatch() : display_(XOpenDisplay(nullptr)) {
        if (display_ != nullptr) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    }
    ~MapWatch() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    bool Ok() const { return display_ != nullptr; }

    static std::int64_t NowNs() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    // Drops what came before, so that the next map is one still to come.
    void Drain() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
    // The time of the next MapNotify on the root, or -1 after timeoutMs.
    std::int64_t NextMapNs(int timeoutMs) {
        const std::int64_t deadline = NowNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify) return NowNs();
            }
            const std::int64_t left = deadline - NowNs();
            if (left <= 0) return -1;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left / 1000000) + 1);
        }
    }

    // The X server's CPU time so far, when it is a process on this machine
    // (the peer of the local socket); 0 otherwise.
    double ServerCpuSeconds() const {
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(ConnectionNumber(display_), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
            return 0;
        }
        FILE* f = std::fopen(("/proc/" + std::to_string(peer.pid) + "/stat").c_str(), "r");
        if (f == nullptr) return 0;
        char text[1024] = {};
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        // After the command's closing parenthesis: utime and stime are fields 14 and 15.
        const char* at = std::strrchr(text, ')');
        unsigned long utime = 0, stime = 0;
        if (at == nullptr ||
            std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) {
            return 0;
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    Display* display_;
};

}  // namespace kovbench
