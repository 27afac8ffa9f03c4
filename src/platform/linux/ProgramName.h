// SPDX-License-Identifier: MIT
// The host program's short name (glibc's program_invocation_short_name),
// as its window and its accessible application are named: read once.
#pragma once

#include <errno.h>

namespace kov {

inline const char* ProgramName() noexcept {
    static const char* const name = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
    return name;
}

}  // namespace kov
