// SPDX-License-Identifier: MIT
// A Wayland compositor of a test's own, headless, on its own socket in a
// runtime folder of its own: weston (which runs as root) or sway (which
// won't, so a root process runs it as the unprivileged "nobody", 65534;
// anyone else runs it as themselves). Stopped (and waited for) when it goes,
// with its folder; killed when the process that started it ends otherwise.
#pragma once

#include <string>
#include <sys/types.h>

namespace kovtest {

enum class CompositorKind { Weston, Sway };

struct CompositorOptions {
    int scale = 1;          // the one output's scale
    bool xwayland = false;  // an X server beside it (sway: DISPLAY in Env())
};

class PrivateCompositor {
public:
    explicit PrivateCompositor(CompositorKind kind, CompositorOptions options = {});
    ~PrivateCompositor();
    PrivateCompositor(const PrivateCompositor&) = delete;
    PrivateCompositor& operator=(const PrivateCompositor&) = delete;

    bool Ok() const { return !socket_.empty(); }
    CompositorKind Kind() const { return kind_; }
    const std::string& RuntimeDir() const { return runtime_; }
    const std::string& Socket() const { return socket_; }  // WAYLAND_DISPLAY
    pid_t Pid() const { return pid_; }
    const std::string& IpcSocket() const { return ipc_; }      // sway's SWAYSOCK
    const std::string& XDisplay() const { return xDisplay_; }  // ":N" with xwayland
    // "VAR=value ..." for a command line: where a client finds it (and its IPC,
    // and its X server where there is one).
    std::string Env() const;
    // A command run with Env(), in the runtime folder; its standard output.
    std::string Run(const std::string& command) const;
    // Ends it at once (SIGKILL), as a crash would.
    void Kill();

private:
    CompositorKind kind_;
    pid_t pid_ = -1;
    std::string top_, runtime_, socket_, ipc_, xDisplay_;
};

// Points WAYLAND_DISPLAY and XDG_RUNTIME_DIR at a compositor, and unsets
// DISPLAY (unless `keepDisplay`), for as long as it lives.
class CompositorOverride {
public:
    explicit CompositorOverride(const PrivateCompositor& compositor, bool keepDisplay = false);
    ~CompositorOverride();
    CompositorOverride(const CompositorOverride&) = delete;
    CompositorOverride& operator=(const CompositorOverride&) = delete;

private:
    struct Saved {
        const char* name;
        std::string value;
        bool had = false;
    };
    Saved saved_[3] = {{"WAYLAND_DISPLAY", {}, false}, {"XDG_RUNTIME_DIR", {}, false}, {"DISPLAY", {}, false}};
};

}  // namespace kovtest
