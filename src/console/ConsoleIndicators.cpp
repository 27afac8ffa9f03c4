// SPDX-License-Identifier: MIT
#include "console/ConsoleIndicators.h"

#include "platform/Terminal.h"

#include <atomic>

namespace kov {

namespace {

std::atomic<std::uint32_t> g_resendMs{kTerminalResendMs};

// Each lookup has a buffer of its own: the detection holds several values at once.
struct Lookups {
    char values[12][128];
    int next = 0;
};

const char* Lookup(const char* name, void* context) noexcept {
    auto& lookups = *static_cast<Lookups*>(context);
    if (lookups.next >= 12) return nullptr;
    char* buffer = lookups.values[lookups.next++];
    return EnvironmentValue(name, buffer, sizeof lookups.values[0]);
}

}  // namespace

void SetTerminalResendPeriod(std::uint32_t ms) noexcept { g_resendMs.store(ms, std::memory_order_relaxed); }

void ConsoleIndicators::Start(std::FILE* stream, Services& services) noexcept {
    terminal_.Start(ProgressTerminal::None);
    button_.reset();
    if (!IsTerminal(stream)) return;
    Lookups lookups;
    terminal_.Start(DetectProgressTerminal(&Lookup, &lookups), nullptr, g_resendMs.load(std::memory_order_relaxed));
    // Under Windows Terminal the sequence fills the button; a classic
    // console window has one of its own.
    char session[64];
    if (EnvironmentValue("WT_SESSION", session, sizeof session) != nullptr || terminal_.active()) return;
    if (HWND console = services.VisibleConsoleWindow(); console != nullptr) {
        button_.emplace(services);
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
