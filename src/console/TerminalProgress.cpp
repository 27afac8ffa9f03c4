// SPDX-License-Identifier: MIT
#include "console/TerminalProgress.h"

#include "platform/Terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kov {

namespace {

bool Set(const char* value) noexcept { return value != nullptr && *value != 0; }

bool StartsWith(const char* value, const char* prefix) noexcept {
    return value != nullptr && std::strncmp(value, prefix, std::strlen(prefix)) == 0;
}

// A version number of digits only; -1 when it isn't one.
long Number(const char* value) noexcept {
    if (!Set(value) || std::strlen(value) > 9) return -1;
    for (const char* c = value; *c != 0; ++c) {
        if (*c < '0' || *c > '9') return -1;
    }
    return std::strtol(value, nullptr, 10);
}

}  // namespace

ProgressTerminal DetectProgressTerminal(EnvironmentLookup lookup, void* context) noexcept {
    if (lookup == nullptr) return ProgressTerminal::None;
    auto get = [&](const char* name) { return lookup(name, context); };
    // A multiplexer swallows the sequence or hands it to a terminal we can't see.
    const char* term = get("TERM");
    if (Set(get("TMUX")) || Set(get("STY")) || StartsWith(term, "screen") || StartsWith(term, "tmux")) {
        return ProgressTerminal::None;
    }
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return ProgressTerminal::None;

    const char* program = get("TERM_PROGRAM");
    if (program != nullptr && std::strcmp(program, "ghostty") == 0) return ProgressTerminal::Forgets;
    if (program != nullptr && std::strcmp(program, "WezTerm") == 0) return ProgressTerminal::Shows;
    if (Set(get("WT_SESSION"))) return ProgressTerminal::Shows;
    const char* conEmu = get("ConEmuANSI");
    if (conEmu != nullptr && std::strcmp(conEmu, "ON") == 0) return ProgressTerminal::Shows;
    // iTerm2 names the features it has; "P" is this one (from 3.6.6 on).
    const char* features = get("TERM_FEATURES");
    if (features != nullptr && std::strchr(features, 'P') != nullptr) return ProgressTerminal::Shows;
    if (Number(get("VTE_VERSION")) >= 7900) return ProgressTerminal::Shows;
    if (Number(get("KONSOLE_VERSION")) >= 260400) return ProgressTerminal::Shows;
    return ProgressTerminal::None;
}

std::uint64_t SteadyMilliseconds() noexcept {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void TerminalProgress::Start(ProgressTerminal kind, Clock clock, std::uint32_t resendMs) noexcept {
    kind_ = kind;
    clock_ = clock != nullptr ? clock : &SteadyMilliseconds;
    resendMs_ = resendMs;
    sent_ = -1;
    sentAt_ = 0;
}

std::size_t TerminalProgress::ForLine(int percent, bool finishing, char* out) noexcept {
    if (kind_ == ProgressTerminal::None) return 0;
    // Always ST, never BEL: VTE takes only ST.
    if (finishing) {
        const bool shown = sent_ != -1;
        cleared_ = kind_;
        kind_ = ProgressTerminal::None;
        if (!shown) return 0;
        std::memcpy(out, kTerminalProgressClear, sizeof kTerminalProgressClear - 1);
        return sizeof kTerminalProgressClear - 1;
    }
    percent = std::clamp(percent, 0, 100);
    // A still count costs a comparison; the clock is read only where it may be due again.
    if (percent == sent_ && kind_ != ProgressTerminal::Forgets) return 0;
    const std::uint64_t now = clock_();
    if (percent == sent_ && now - sentAt_ < resendMs_) return 0;
    sent_ = percent;
    sentAt_ = now;
    const int n = std::snprintf(out, kTerminalProgressCapacity, "\x1b]9;4;1;%d\x1b\\", percent);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void TerminalProgress::Dropped() noexcept {
    if (kind_ == ProgressTerminal::None) std::swap(kind_, cleared_);
    // Whatever the terminal shows now, it isn't what was last made.
    if (kind_ != ProgressTerminal::None) sent_ = -2;
}

}  // namespace kov
