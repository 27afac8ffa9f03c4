// SPDX-License-Identifier: MIT
#include "platform/ConsoleOutput.h"

#include "platform/Terminal.h"

#include <errno.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstring>

namespace kov {

void ConsoleDescriptorKind::Close(int descriptor) noexcept { _close(descriptor); }

namespace {

// The console of a run whose line is open, and whether its end clears the
// terminal's progress; read once more when the process ends.
std::atomic<HANDLE> g_openLine{nullptr};
std::atomic<bool> g_clearAtExit{false};

HANDLE OsHandle(int fd) noexcept {
    const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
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

// Only a console takes a write of nothing; files and pipes refuse it. It
// also answers for a console handle opened for writing only, which fails
// GetConsoleMode.
bool IsConsole(HANDLE handle) noexcept {
    DWORD mode = 0, done = 0;
    return ::GetConsoleMode(handle, &mode) || ::WriteConsoleW(handle, L"", 0, &done, nullptr);
}

// A descriptor of the C runtime above 0, 1 and 2, which belong to the host
// even when it has closed them.
int AboveStandardDescriptors(int fd) noexcept {
    int low[3];
    int held = 0;
    while (fd >= 0 && fd <= 2 && held < 3) {
        low[held++] = fd;
        fd = _dup(fd);
    }
    while (held > 0) _close(low[--held]);
    return fd;
}

}  // namespace

// The C runtime's duplicate keeps the host's text mode, so the bytes are the
// ones the stream itself would have written (CR LF for a line feed); under
// it are DuplicateHandle and WriteFile. Not inherited by child processes.
bool ConsoleStream::Open(std::FILE* host) noexcept {
    Close();
    if (host == nullptr) return false;
    std::fflush(host);
    const int fd = _fileno(host);
    if (OsHandle(fd) == INVALID_HANDLE_VALUE) return false;
    descriptor_.reset(AboveStandardDescriptors(_dup(fd)));
    const HANDLE handle = OsHandle(descriptor_.get());
    if (handle == INVALID_HANDLE_VALUE) {
        descriptor_.reset();
        return false;
    }
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    native_ = handle;
    host_ = host;
    return true;
}

void ConsoleStream::Close() noexcept {
    ReleaseLineAtExit();
    descriptor_.reset();
    native_ = nullptr;
    host_ = nullptr;
}

bool ConsoleStream::ReleaseLineAtExit() noexcept {
    if (lineAtExit_) g_openLine.store(nullptr, std::memory_order_release);
    lineAtExit_ = false;
    return true;
}

// Windows' pipes have no wait for room: a write waits for the reader as
// long as it takes, and Delete's own bound is what holds for the host.
ConsoleStream::Result ConsoleStream::Write(const char* bytes, std::size_t n, std::uint32_t waitMs) noexcept {
    if (!descriptor_.valid()) return Result::Failed;
    if (host_ != nullptr) std::fflush(host_);
    errno = 0;
    if (_write(descriptor_.get(), bytes, static_cast<unsigned>(n)) == static_cast<int>(n)) return Result::Written;
    if (errno != EAGAIN && errno != EINTR) return Result::Failed;
    ::Sleep(waitMs < kFrameWaitMs ? waitMs : kFrameWaitMs);
    return Result::Later;
}

// The wide call itself decides: GetConsoleMode fails on a console handle
// opened for writing only (freopen("CONOUT$", "w", stdout)), WriteConsoleW
// doesn't, and on files and pipes WriteConsoleW fails without writing.
bool ConsoleStream::WriteConsoleLine(const KOVSysWideChar* text, std::size_t n) noexcept {
    if (native_ == nullptr) return false;
    // The stream's buffered bytes go first, so the line lands in order.
    if (host_ != nullptr) std::fflush(host_);
    DWORD done = 0;
    if (!::WriteConsoleW(native_, text, static_cast<DWORD>(n), &done, nullptr)) return false;
    ::WriteConsoleW(native_, L"\n", 1, &done, nullptr);
    return true;
}

// Rows wrap at the screen buffer's width, which may be wider than the window.
// A console handle opened for writing only can't be asked (the call needs
// read access), yet its rows wrap all the same: then the console's screen
// buffer is asked through a handle of our own.
int ConsoleStream::Columns() const noexcept {
    if (native_ == nullptr) return 0;
    if (const int columns = kov::Columns(native_); columns > 0) return columns;
    DWORD done = 0;
    if (!::WriteConsoleW(native_, L"", 0, &done, nullptr)) return 0;
    const UniqueHandle<FileKind> console = OpenConsoleReader();
    return console.valid() ? kov::Columns(console.get()) : 0;
}

bool ConsoleStream::IsTerminal() const noexcept { return native_ != nullptr && IsConsole(native_); }

void ConsoleStream::EndLineAtExit(bool clear) noexcept {
    if (!IsTerminal()) return;
    g_clearAtExit.store(clear, std::memory_order_release);
    g_openLine.store(native_, std::memory_order_release);
    lineAtExit_ = true;
}

}  // namespace kov

// The process is ending with a bar's line open in a console: the line is
// ended here, and the terminal's progress cleared where it was sent. By now
// every other thread has been ended (the worker too, wherever it was), so
// nothing here may take what a lock of theirs could hold: no heap, no C
// runtime, no path to look up, no wait; only console calls on the handle
// the run duplicated, which go to the console and come back. A console
// handle opened for writing only can't have its mode set here, so it gets
// the line's end without the clear. At FreeLibrary (reserved null) the
// worker may still run: nothing then.
extern "C" BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID reserved) {
    if (reason != DLL_PROCESS_DETACH || reserved == nullptr) return TRUE;
    const HANDLE console = kov::g_openLine.exchange(nullptr, std::memory_order_acq_rel);
    if (console == nullptr) return TRUE;
    DWORD done = 0, mode = 0;
    if (kov::g_clearAtExit.load(std::memory_order_acquire) && ::GetConsoleMode(console, &mode)) {
        const bool had = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        const bool set = !had && ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        wchar_t clear[sizeof kov::kTerminalProgressClear];
        for (std::size_t i = 0; i < sizeof clear / sizeof clear[0]; ++i) {
            clear[i] = static_cast<unsigned char>(kov::kTerminalProgressClear[i]);
        }
        if (had || set) ::WriteConsoleW(console, clear, sizeof clear / sizeof clear[0] - 1, &done, nullptr);
        if (set) ::SetConsoleMode(console, mode);
    }
    ::WriteConsoleW(console, L"\r\n", 2, &done, nullptr);
    return TRUE;
}
