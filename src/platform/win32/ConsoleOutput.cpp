#include "platform/ConsoleOutput.h"

#include <io.h>
#include <windows.h>

namespace kov {

namespace {

HANDLE StreamHandle(std::FILE* stream) noexcept {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// The wide call itself decides: GetConsoleMode fails on a console handle
// opened for writing only (freopen("CONOUT$", "w", stdout)), WriteConsoleW
// doesn't, and on files and pipes WriteConsoleW fails without writing.
bool WriteConsoleLine(std::FILE* stream, const KOVSysWideChar* text, std::size_t n) noexcept {
    HANDLE handle = StreamHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
    // The stream's buffered bytes go first, so the line lands in order.
    std::fflush(stream);
    DWORD done = 0;
    if (!::WriteConsoleW(handle, text, static_cast<DWORD>(n), &done, nullptr)) return false;
    ::WriteConsoleW(handle, L"\n", 1, &done, nullptr);
    return true;
}

// Rows wrap at the screen buffer's width, which may be wider than the window.
// A write-only console handle can't be asked (the call needs read access):
// its width is unknown.
int TerminalColumns(std::FILE* stream) noexcept {
    HANDLE handle = StreamHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.dwSize.X > 0 ? info.dwSize.X : 0;
}

}  // namespace kov
