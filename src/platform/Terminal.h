// SPDX-License-Identifier: MIT
// What the system says about the terminal behind a stream, for the
// terminal's own progress indicator.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kov {

// A terminal or a console, not a file or a pipe.
bool IsTerminal(std::FILE* stream) noexcept;

// For one write: a console behind stream takes escape sequences in it, and
// has its own mode back afterwards. A terminal takes them as they come.
class EscapeSequences {
public:
    EscapeSequences(std::FILE* stream, bool wanted) noexcept;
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
