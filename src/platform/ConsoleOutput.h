// Writing a wide line where the system has a console of its own.
#pragma once

#include "KOVSysProgressHandler.h"

#include <cstddef>
#include <cstdio>

namespace kov {

// Writes text and a line feed through the console's wide output when stream
// is attached to a console that has one; false (nothing written) otherwise.
bool WriteConsoleLine(std::FILE* stream, const KOVSysWideChar* text, std::size_t n) noexcept;

}  // namespace kov
