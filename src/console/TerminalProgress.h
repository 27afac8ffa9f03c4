// SPDX-License-Identifier: MIT
// The terminal's own progress indicator, "ESC ] 9 ; 4 ; st ; pr ESC \", sent
// with the bar's line on the terminals known to show it, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov {

enum class ProgressTerminal {
    None,     // unknown, or known to print or notify: nothing is sent
    Shows,    // keeps the last value until it is cleared
    Forgets,  // drops a value that isn't sent again within about 15 s
};

// An environment variable's value, or null when it is unset.
using EnvironmentLookup = const char* (*)(const char* name, void* context);

// What the environment says about the terminal standard output is on;
// the caller has checked that it is a terminal at all.
ProgressTerminal DetectProgressTerminal(EnvironmentLookup lookup, void* context) noexcept;

// Room for a value and a clear.
inline constexpr std::size_t kTerminalProgressCapacity = 32;
// A still count is sent again this often where the terminal forgets it.
inline constexpr std::uint32_t kTerminalResendMs = 5000;

// The sequences of one handler's run, pass by pass.
class TerminalProgress {
public:
    using Clock = std::uint64_t (*)();  // milliseconds, steady

    // kind None sends nothing for the whole run.
    void Start(ProgressTerminal kind, Clock clock = nullptr, std::uint32_t resendMs = kTerminalResendMs) noexcept;
    // Nothing more for this run: the terminal can't take the sequences.
    void Stop() noexcept { kind_ = cleared_ = ProgressTerminal::None; }
    bool active() const noexcept { return kind_ != ProgressTerminal::None; }

    // The bytes to send with a line that shows percent (saturated at 100);
    // the clear on the finishing pass. Writes to out (kTerminalProgressCapacity
    // bytes) and returns the length, 0 for nothing.
    std::size_t ForLine(int percent, bool finishing, char* out) noexcept;
    // The line the last bytes went with was never written: the next line
    // carries them again, the clear included.
    void Dropped() noexcept;

private:
    ProgressTerminal kind_ = ProgressTerminal::None;
    Clock clock_ = nullptr;
    std::uint32_t resendMs_ = kTerminalResendMs;
    ProgressTerminal cleared_ = ProgressTerminal::None;  // the kind before the clear
    int sent_ = -1;  // the percent the terminal shows, -1 for none, -2 unknown
    std::uint64_t sentAt_ = 0;
};

// The steady clock in milliseconds.
std::uint64_t SteadyMilliseconds() noexcept;

}  // namespace kov
