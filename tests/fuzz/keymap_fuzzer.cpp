// SPDX-License-Identifier: MIT
// The keymap text a compositor sends, which the Wayland window reads for its
// Enter and Escape keys: any bytes, in a buffer of exactly their size.
//
// Input: the keymap text itself.
#include "platform/wayland/Keymap.h"

#include "FuzzSupport.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own, so that a read past the end is AddressSanitizer's.
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(text.get(), data, size);
    kov::wayland::DialogKeys keys = kov::wayland::DialogKeys::Evdev();
    const kov::wayland::DialogKeys before = keys;
    const bool read = kov::wayland::ReadKeymap(text.get(), size, keys);
    FUZZ_CHECK(keys.enters >= 0 && keys.enters <= kov::wayland::DialogKeys::kMost);
    FUZZ_CHECK(keys.escapes >= 0 && keys.escapes <= kov::wayland::DialogKeys::kMost);
    // A map it didn't read leaves the keys as they were.
    if (!read) FUZZ_CHECK(std::memcmp(&keys, &before, sizeof keys) == 0);
    // Codes past 16 bits are no key's: the map's entry is skipped.
    for (int i = 0; i < keys.enters; ++i) FUZZ_CHECK(keys.enter[i] <= 0xFFFF);
    for (int i = 0; i < keys.escapes; ++i) FUZZ_CHECK(keys.escape[i] <= 0xFFFF);
    return 0;
}
