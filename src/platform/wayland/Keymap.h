// SPDX-License-Identifier: MIT
// The keys a dialog answers (Enter, Escape) found in the compositor's XKB
// keymap text: whichever keys the map gives Return, KP_Enter or Escape on
// their first level. A virtual keyboard (wtype, an on-screen or remote one)
// sends a map of its own in which those keys have any codes at all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov::wayland {

struct DialogKeys {
    static constexpr int kMost = 8;
    std::uint32_t enter[kMost] = {};   // wl_keyboard keycodes (XKB's less 8)
    std::uint32_t escape[kMost] = {};
    int enters = 0, escapes = 0;

    // The evdev codes, which every map built from the usual rules gives them.
    static DialogKeys Evdev() noexcept;
    bool IsEnter(std::uint32_t key) const noexcept;
    bool IsEscape(std::uint32_t key) const noexcept;
};

// Reads `n` bytes of keymap text (from the compositor: any bytes at all).
// False, and `out` untouched, when it names none of the keys.
bool ReadKeymap(const char* text, std::size_t n, DialogKeys& out) noexcept;

}  // namespace kov::wayland
