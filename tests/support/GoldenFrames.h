// SPDX-License-Identifier: MIT
// The console bar's lines as recorded in tests/console/golden/frames.txt,
// which is compiled into the tests that read it.
#pragma once

#include <cstdint>
#include <string>

namespace kovtest {

// The recorded line, "\r" first, for current of total (width 50, no
// terminal). A count the file doesn't hold gives a line no frame can equal,
// so the comparison fails and says which count it was.
std::string GoldenFrame(std::uint32_t current, std::uint32_t total);

// The file's whole text, as it was when the tests were built.
const char* GoldenFramesText();

}  // namespace kovtest
