// SPDX-License-Identifier: MIT
#include "platform/Environment.h"

#include <cstdlib>
#include <cstring>

namespace kov {

// The result counts the terminating zero, so "ab" gives 3 and 0 means unset; a result above
// capacity means nothing was copied.
std::size_t ReadVariable(const char* name, char* buffer, std::size_t capacity) noexcept {
    const char* value = std::getenv(name);
    if (value == nullptr) return 0;
    const std::size_t size = std::strlen(value) + 1;
    if (buffer != nullptr && size <= capacity) std::memcpy(buffer, value, size);
    return size;
}

}  // namespace kov
