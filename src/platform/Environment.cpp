// SPDX-License-Identifier: MIT
#include "platform/Environment.h"

#include <cstring>
#include <new>

namespace kov {

namespace {

// Copies a fixed set of environment variables into one block, so that later lookups read the copy
// and not the live environment. Capture sizes and fills the block, and both Get overloads return
// pointers into it, which a later successful Capture invalidates.
constexpr int kCount = static_cast<int>(Variable::Count);

// Indexed by Variable's value, so the order must match the enum; an enumerator added without a
// name leaves a null entry, which strcmp in Get would be handed.
constexpr const char* kNames[kCount] = {
    "DISPLAY",      "XAUTHORITY", "HOME",       "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR", "TERM",    "TMUX",       "STY",                      "TERM_PROGRAM",
    "TERM_FEATURES", "WT_SESSION", "ConEmuANSI", "VTE_VERSION",             "KONSOLE_VERSION"};

// A value that changes between the two reads is read again, a few times.
constexpr int kAttempts = 4;

}  // namespace

const char* VariableName(Variable variable) noexcept {
    const int i = static_cast<int>(variable);
    return i >= 0 && i < kCount ? kNames[i] : "";
}

bool Environment::Capture() noexcept {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::size_t sizes[kCount] = {};
        std::size_t total = 0;
        for (int i = 0; i < kCount; ++i) {
            sizes[i] = ReadVariable(kNames[i], nullptr, 0);
            total += sizes[i];
        }
        std::unique_ptr<char[]> values(new (std::nothrow) char[total + 1]);
        if (!values) return false;
        // Offsets are stored plus one, so that 0 can mean absent: sizes 3, 0, 5 give offsets 1, 0,
        // 4, and Get returns block + 0, null, block + 3.
        std::size_t at = 0, offsets[kCount] = {};
        bool same = true;
        for (int i = 0; i < kCount && same; ++i) {
            if (sizes[i] == 0) continue;
            same = ReadVariable(kNames[i], values.get() + at, sizes[i]) == sizes[i];
            offsets[i] = at + 1;
            at += sizes[i];
        }
        if (!same) continue;
        // Members change only after every read matched, so a failed Capture keeps the previous
        // values.
        values_ = std::move(values);
        std::memcpy(offsets_, offsets, sizeof offsets_);
        return true;
    }
    return false;
}

const char* Environment::Get(Variable variable) const noexcept {
    const int i = static_cast<int>(variable);
    if (i < 0 || i >= kCount || offsets_[i] == 0 || !values_) return nullptr;
    return values_.get() + offsets_[i] - 1;
}

// Null also for a name outside the table, even if the process has that variable set.
const char* Environment::Get(const char* name) const noexcept {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < kCount; ++i) {
        if (std::strcmp(kNames[i], name) == 0) return Get(static_cast<Variable>(i));
    }
    return nullptr;
}

}  // namespace kov
