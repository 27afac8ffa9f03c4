// The terminal or console behind a stream, where the system has one.
#pragma once

#include "KOVSysProgressHandler.h"

#include <cstddef>
#include <cstdio>

namespace kov {

// Writes text and a line feed through the console's wide output when stream
// is attached to a console that takes it; false (nothing written) otherwise.
bool WriteConsoleLine(std::FILE* stream, const KOVSysWideChar* text, std::size_t n) noexcept;

// Columns of the terminal or console behind stream; 0 when there is none
// (a file, a pipe) or its width is unknown.
int TerminalColumns(std::FILE* stream) noexcept;

}  // namespace kov
