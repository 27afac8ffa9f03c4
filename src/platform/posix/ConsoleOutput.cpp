// SPDX-License-Identifier: MIT
#include "platform/ConsoleOutput.h"

#include <poll.h>
#include <sys/ioctl.h>

namespace kov {

// Terminals here take UTF-8 bytes; the caller writes those.
bool WriteConsoleLine(std::FILE*, const KOVSysWideChar*, std::size_t) noexcept { return false; }

// Only a terminal answers TIOCGWINSZ; files and pipes fail it with ENOTTY.
int TerminalColumns(std::FILE* stream) noexcept {
    const int fd = fileno(stream);
    if (fd < 0) return 0;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool WaitWritable(std::FILE* stream, std::uint32_t milliseconds) noexcept {
    const int fd = fileno(stream);
    if (fd < 0) return false;
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, static_cast<int>(milliseconds)) == 1 && (p.revents & POLLOUT) != 0;
}

}  // namespace kov
