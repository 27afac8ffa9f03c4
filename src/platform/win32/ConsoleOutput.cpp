// SPDX-License-Identifier: MIT
#include "platform/ConsoleOutput.h"

#include "platform/UniqueHandle.h"

#include <io.h>
#include <windows.h>

namespace kov {

namespace {

HANDLE StreamHandle(std::FILE* stream) noexcept {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int Columns(HANDLE handle) noexcept {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.dwSize.X > 0 ? info.dwSize.X : 0;
}

struct FileKind {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) noexcept { ::CloseHandle(handle); }
};

// The console's active screen buffer, opened for reading as well.
UniqueHandle<FileKind> OpenConsoleReader() noexcept {
    return UniqueHandle<FileKind>(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                nullptr));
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
// A console handle opened for writing only can't be asked (the call needs
// read access), yet its rows wrap all the same: then the console's screen
// buffer is asked through a handle of our own.
int TerminalColumns(std::FILE* stream) noexcept {
    HANDLE handle = StreamHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return 0;
    if (const int columns = Columns(handle); columns > 0) return columns;
    // Only a console takes a write of nothing; files and pipes refuse it.
    DWORD done = 0;
    if (!::WriteConsoleW(handle, L"", 0, &done, nullptr)) return 0;
    const UniqueHandle<FileKind> console = OpenConsoleReader();
    return console.valid() ? Columns(console.get()) : 0;
}

// Windows' pipes block; a refusal that can go later is rare, so only wait.
bool WaitWritable(std::FILE*, std::uint32_t milliseconds) noexcept {
    ::Sleep(milliseconds);
    return true;
}

}  // namespace kov
