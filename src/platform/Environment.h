// SPDX-License-Identifier: MIT
// The variables the displays read, copied once on the host's thread when a
// handler is made. The library's own threads never read the process's
// environment: getenv there races with a host thread's setenv. (What they
// can't stop: libwayland-client's WAYLAND_DEBUG, and the resolver's own
// variables where DISPLAY names a host by name.)
#pragma once

#include <cstddef>
#include <memory>

namespace kov {

enum class Variable {
    Display,         // X11
    XAuthority,
    Home,
    SessionBus,      // DBUS_SESSION_BUS_ADDRESS
    WaylandDisplay,
    XdgRuntimeDir,
    Term,            // the terminal's own progress indicator
    Tmux,
    Sty,
    TermProgram,
    TermFeatures,
    WtSession,
    ConEmuAnsi,
    VteVersion,
    KonsoleVersion,
    Count
};

// The variable's name in the environment.
const char* VariableName(Variable variable) noexcept;

class Environment {
public:
    Environment() noexcept = default;
    Environment(Environment&&) noexcept = default;
    Environment& operator=(Environment&&) noexcept = default;

    // Reads every variable now, on the calling thread; whole values, whatever
    // their length. False when the copy can't be had (nothing is kept then).
    bool Capture() noexcept;

    // The value as captured; null when it was unset.
    const char* Get(Variable variable) const noexcept;
    // The same by the variable's name; null for a name not captured.
    const char* Get(const char* name) const noexcept;

private:
    std::unique_ptr<char[]> values_;  // every value with its zero, one after another
    std::size_t offsets_[static_cast<int>(Variable::Count)] = {};  // 0: unset, else offset + 1
};

// The process's value, read by the calling thread (platform/<p>/Environment.cpp):
// the length it needs with its zero, 0 when unset; copied whole when it fits.
std::size_t ReadVariable(const char* name, char* buffer, std::size_t capacity) noexcept;

}  // namespace kov
