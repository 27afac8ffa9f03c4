// SPDX-License-Identifier: MIT
#include "platform/Terminal.h"

namespace kov {

// The stream goes unexamined: the caller's wish alone decides whether sequences are on.
EscapeSequences::EscapeSequences(const ConsoleStream&, bool wanted) noexcept : ok_(wanted) {}

EscapeSequences::~EscapeSequences() = default;

bool EscapeSequences::PrintedAsText(int) const noexcept { return false; }

}  // namespace kov
