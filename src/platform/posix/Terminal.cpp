// SPDX-License-Identifier: MIT
#include "platform/Terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kov {

// Tells whether a stream is a terminal, a null stream or one without a descriptor counting as
// none, copies environment values into the caller's buffer, and takes the caller's wish alone as
// the word on escape sequences.
bool IsTerminal(std::FILE* stream) noexcept {
    const int fd = stream != nullptr ? fileno(stream) : -1;
    return fd >= 0 && isatty(fd) == 1;
}

const char* EnvironmentValue(const char* name, char* buffer, std::size_t capacity) noexcept {
    const char* value = std::getenv(name);
    if (value == nullptr || capacity == 0) return nullptr;
    const std::size_t n = std::strlen(value);
    // The terminator needs room too: with capacity 4, "abc" fits, while "abcd" gives null, not a
    // cut value.
    if (n >= capacity) return nullptr;
    std::memcpy(buffer, value, n + 1);
    return buffer;
}

EscapeSequences::EscapeSequences(std::FILE*, bool wanted) noexcept : ok_(wanted) {}

EscapeSequences::~EscapeSequences() = default;

bool EscapeSequences::PrintedAsText(int) const noexcept { return false; }

}  // namespace kov
