// SPDX-License-Identifier: MIT
#include "console/ConsoleIndicators.h"

#include <atomic>

namespace kov {

namespace {

// Shows a run's percent through the terminal's escape sequences or on a classic console window's
// taskbar button. Start picks at most one of them from the stream and the environment, ForLine
// feeds it on each pass, and End drops it. The resend period held here is shared by the whole
// process and read in Start, so a change reaches only runs started later.
std::atomic<std::uint32_t> g_resendMs{kTerminalResendMs};

const char* Lookup(const char* name, void* context) noexcept {
    return static_cast<const Environment*>(context)->Get(name);
}

}  // namespace

void SetTerminalResendPeriod(std::uint32_t ms) noexcept { g_resendMs.store(ms, std::memory_order_relaxed); }

void ConsoleIndicators::Start(const ConsoleStream& stream, const Environment& environment,
                              const ConsoleParts& parts) noexcept {
    terminal_.Start(ProgressTerminal::None);
    button_.reset();
    if (!stream.IsTerminal()) return;
    // The const_cast only fits the void* context: Lookup makes it const again before reading.
    terminal_.Start(DetectProgressTerminal(&Lookup, const_cast<Environment*>(&environment)), nullptr,
                    g_resendMs.load(std::memory_order_relaxed));
    // Under Windows Terminal the sequence fills the button; a classic
    // console window has one of its own.
    if (environment.Get(Variable::WtSession) != nullptr || terminal_.active()) return;
    if (HWND console = parts.console.VisibleConsoleWindow(); console != nullptr) {
        button_.emplace(parts.shell);
        // A failed attach empties the optional, so ForLine passes the button by.
        if (!button_->Attach(console)) button_.reset();
    }
}

std::size_t ConsoleIndicators::ForLine(int percent, bool finishing, char* out) noexcept {
    if (button_) {
        if (finishing) {
            button_.reset();  // cleared, released, COM uninitialised
        } else {
            button_->Show(percent);
        }
    }
    return terminal_.ForLine(percent, finishing, out);
}

void ConsoleIndicators::End() noexcept {
    button_.reset();
    terminal_.Stop();
}

}  // namespace kov
