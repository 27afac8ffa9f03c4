// SPDX-License-Identifier: MIT
#include "platform/Terminal.h"

#include <windows.h>

namespace kov {

// The console's mode belongs to the host, which may have turned escape
// sequences on itself (then it stays as it is) or rely on their being off:
// they are on only while this write is in the console, and the mode is the
// host's again before the pass ends.
EscapeSequences::EscapeSequences(const ConsoleStream& stream, bool wanted) noexcept {
    if (!wanted || stream.Native() == nullptr) return;
    HANDLE console = static_cast<HANDLE>(stream.Native());
    DWORD mode = 0;
    if (!::GetConsoleMode(console, &mode)) {
        // Written only: the mode is the screen buffer's, reached through a handle of our own.
        console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) return;
        opened_ = console;
        if (!::GetConsoleMode(console, &mode)) return;
    }
    console_ = console;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(console, &info)) row_ = info.dwCursorPosition.Y;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        ok_ = true;
        return;
    }
    // A console that can't (before Windows 10) shows the sequence as text: none then.
    if (!::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
    saved_ = mode;
    restore_ = true;
    ok_ = true;
}

// Some consoles accept the mode and print the sequences all the same (Wine's
// does): the cursor then stands past the line's end, maybe on a later row.
bool EscapeSequences::PrintedAsText(int column) const noexcept {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (row_ < 0 || !::GetConsoleScreenBufferInfo(static_cast<HANDLE>(console_), &info)) return false;
    const long past = (static_cast<long>(info.dwCursorPosition.Y) - row_) * info.dwSize.X +
                      info.dwCursorPosition.X - column;
    if (past <= 0) return false;
    const COORD end{static_cast<SHORT>(column), static_cast<SHORT>(row_)};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(static_cast<HANDLE>(console_), L' ', static_cast<DWORD>(past), end, &done);
    ::SetConsoleCursorPosition(static_cast<HANDLE>(console_), end);
    return true;
}

EscapeSequences::~EscapeSequences() {
    if (restore_) ::SetConsoleMode(static_cast<HANDLE>(console_), saved_);
    if (opened_ != nullptr) ::CloseHandle(static_cast<HANDLE>(opened_));
}

}  // namespace kov
