// SPDX-License-Identifier: MIT
#include "platform/Terminal.h"

#include <unistd.h>


namespace kov {

bool IsTerminal(std::FILE* stream) noexcept {
    const int fd = stream != nullptr ? fileno(stream) : -1;
    return fd >= 0 && isatty(fd) == 1;
}

EscapeSequences::EscapeSequences(std::FILE*, bool wanted) noexcept : ok_(wanted) {}

EscapeSequences::~EscapeSequences() = default;

bool EscapeSequences::PrintedAsText(int) const noexcept { return false; }

}  // namespace kov
