// SPDX-License-Identifier: MIT
// The terminal or console behind a stream, where the system has one.
#pragma once

#include "KOVSysProgressHandler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kov {

// Writes text and a line feed through the console's wide output when stream
// is attached to a console that takes it; false (nothing written) otherwise.
bool WriteConsoleLine(std::FILE* stream, const KOVSysWideChar* text, std::size_t n) noexcept;

// Columns of the terminal or console behind stream; 0 when there is none
// (a file, a pipe) or its width is unknown.
int TerminalColumns(std::FILE* stream) noexcept;

// Waits up to the given milliseconds for stream to take more; false when it
// still can't (or can't be asked).
bool WaitWritable(std::FILE* stream, std::uint32_t milliseconds) noexcept;

}  // namespace kov
