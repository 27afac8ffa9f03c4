#include "platform/ConsoleOutput.h"

#include <io.h>
#include <windows.h>

namespace kov {

bool WriteConsoleLine(std::FILE* stream, const KOVSysWideChar* text, std::size_t n) noexcept {
    const int fd = _fileno(stream);
    if (fd < 0) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
    // The stream's buffered bytes go first, so the line lands in order.
    std::fflush(stream);
    DWORD done = 0;
    ::WriteConsoleW(handle, text, static_cast<DWORD>(n), &done, nullptr);
    ::WriteConsoleW(handle, L"\n", 1, &done, nullptr);
    return true;
}

}  // namespace kov
