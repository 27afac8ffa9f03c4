// SPDX-License-Identifier: MIT
// A real window manager for the window tests: Debian's openbox on a display
// of the test's own, with its settings and cache in a folder of its own,
// started and stopped by its pid.
#pragma once

#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kovtest {

class Openbox {
public:
    // Manages the display `on` is connected to (its name in `name`).
    Openbox(const XClient& on, const std::string& name) {
        char home[] = "/tmp/kovsys-openbox-XXXXXX";
        if (mkdtemp(home) == nullptr) return;
        home_ = home;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", name.c_str(), 1);
            setenv("HOME", home_.c_str(), 1);
            setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
            setenv("XDG_CACHE_HOME", home_.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Running once a window of the test's own is put in a frame: a window
        // mapped while openbox still starts can be missed.
        Display* d = on.display();
        const Window root = DefaultRootWindow(d);
        const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!running_ && std::chrono::steady_clock::now() < until) {
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            running_ = XQueryTree(d, probe, &rootReturn, &parent, &children, &count) != 0 && parent != root;
            if (children != nullptr) XFree(children);
            if (!running_) SleepMs(20);
        }
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    ~Openbox() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;
    bool Running() const { return running_; }

    // This process's window of that UTF-8 _NET_WM_NAME, once the window
    // manager has put it in its frame; 0 if it doesn't come in 10 s.
    static Window Framed(const XClient& on, const std::string& name) {
        Display* d = on.display();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            Window rootReturn = 0, parent = 0, *frames = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &frames, &count) != 0) {
                for (unsigned i = 0; i < count && found == 0; ++i) {
                    Window* inside = nullptr;
                    unsigned n = 0;
                    if (XQueryTree(d, frames[i], &rootReturn, &parent, &inside, &n) == 0) continue;
                    for (unsigned j = 0; j < n && found == 0; ++j) {
                        const std::vector<long> pid = on.Property32(inside[j], "_NET_WM_PID");
                        if (!pid.empty() && pid[0] == getpid() && on.Property8(inside[j], "_NET_WM_NAME") == name) {
                            found = inside[j];
                        }
                    }
                    if (inside != nullptr) XFree(inside);
                }
                if (frames != nullptr) XFree(frames);
            }
            if (found != 0) return found;
            SleepMs(20);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    bool running_ = false;
    std::string home_;
};

}  // namespace kovtest
