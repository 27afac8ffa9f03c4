// SPDX-License-Identifier: MIT
#include "floor/FloorStore.h"

#include <atomic>
#include <cstdint>

// Treats the handle as the address of a 32-bit atomic; a null one returns -1 and nothing is
// stored.
extern "C" std::int32_t KovsysBenchFloorStore(KOVSysProgressHandle slot, std::int32_t value) {
    if (slot == nullptr) return -1;
    reinterpret_cast<std::atomic<std::uint32_t>*>(slot)->store(static_cast<std::uint32_t>(value),
                                                              std::memory_order_release);
    return 0;
}
