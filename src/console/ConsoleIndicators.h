// SPDX-License-Identifier: MIT
// The console bar's progress where people look besides the line: the
// terminal's indicator (tab, taskbar) and a classic console window's taskbar
// button. Both show the line's own percent, and only on the worker's thread.
#pragma once

#include "console/TerminalProgress.h"
#include "platform/ConsoleOutput.h"
#include "platform/Environment.h"
#include "platform/Services.h"
#include "platform/TaskbarButton.h"

#include <optional>

namespace kov {

class ConsoleIndicators {
public:
    // The first pass of a run: what the bar's stream is on, and the host's
    // environment at Create, decide what is shown.
    void Start(const ConsoleStream& stream, const Environment& environment, const ConsoleParts& parts) noexcept;
    // The pass's line shows percent: the sequences to write with it, into
    // out (kTerminalProgressCapacity bytes); its length, 0 for none.
    std::size_t ForLine(int percent, bool finishing, char* out) noexcept;
    // The escape sequences couldn't be written: none for the rest of the run.
    void StopSequences() noexcept { terminal_.Stop(); }
    // The run may send them; a clear is due at its end.
    bool SendsSequences() const noexcept { return terminal_.active(); }
    // The line the sequences went with was dropped: a later line sends them.
    void Dropped() noexcept { terminal_.Dropped(); }
    // After the finishing pass.
    void End() noexcept;

private:
    TerminalProgress terminal_;
    std::optional<TaskbarButton> button_;
};

// How often a still count is sent again where the terminal forgets it; for tests.
void SetTerminalResendPeriod(std::uint32_t ms) noexcept;

}  // namespace kov
