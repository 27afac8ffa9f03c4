// SPDX-License-Identifier: MIT
// The terminal's own progress indicator where the system has a say in it:
// a console that must be asked to take escape sequences.
#pragma once

#include "platform/ConsoleOutput.h"

namespace kov {

// Clears the terminal's progress: "ESC ] 9 ; 4 ; 0 ESC \", always ST (VTE
// takes no BEL).
inline constexpr char kTerminalProgressClear[] = "\x1b]9;4;0\x1b\\";

// For one write: a console behind the stream takes escape sequences in it,
// and has its own mode back afterwards. A terminal takes them as they come.
class EscapeSequences {
public:
    EscapeSequences(const ConsoleStream& stream, bool wanted) noexcept;
    ~EscapeSequences();
    EscapeSequences(const EscapeSequences&) = delete;
    EscapeSequences& operator=(const EscapeSequences&) = delete;

    // The write may carry them.
    bool ok() const noexcept { return ok_; }
    // After the write of a line `column` columns wide: true when the console
    // said it takes them but printed them as text; the cells they took are
    // blank again then, and the cursor is back at the line's end.
    bool PrintedAsText(int column) const noexcept;
    // Whether PrintedAsText has a console to look at (never off Windows).
    bool Watching() const noexcept { return row_ >= 0; }

private:
    void* console_ = nullptr;  // the console whose mode is set for the write
    void* opened_ = nullptr;   // a handle of our own to it, closed afterwards
    unsigned long saved_ = 0;  // its mode before
    int row_ = -1;             // the cursor's row before the write
    bool restore_ = false;
    bool ok_ = false;
};

}  // namespace kov
