// SPDX-License-Identifier: MIT
// Length of a zero-terminated string of 16-bit units. Titles, the console's
// text and the dialog host's WCHAR strings all use it; it calls nothing, so
// any layer may include it.
#pragma once

#include <cstddef>

namespace kov {

template <typename Unit>
constexpr std::size_t WideLength(const Unit* text) noexcept {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace kov
