// SPDX-License-Identifier: MIT
#include "platform/Environment.h"

#include <windows.h>

namespace kov {

// The process's block, which SetEnvironmentVariable changes, not the C
// runtime's copy.
std::size_t ReadVariable(const char* name, char* buffer, std::size_t capacity) noexcept {
    if (capacity > 0x7FFFFFFF) capacity = 0x7FFFFFFF;
    char none = 0;
    ::SetLastError(ERROR_SUCCESS);  // an empty value also gives 0
    const DWORD n = ::GetEnvironmentVariableA(name, buffer != nullptr ? buffer : &none,
                                              buffer != nullptr ? static_cast<DWORD>(capacity) : 0);
    if (n == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? 0 : 1;
    // Too small: n counts the zero; copied: it doesn't.
    return buffer != nullptr && n < capacity ? n + 1 : n;
}

}  // namespace kov
