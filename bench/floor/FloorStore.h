// SPDX-License-Identifier: MIT
// The reference for a call into a shared library: the same signature as
// KOVSysProgressHandlerUpdate, doing the least such a call can do.
#pragma once

#include "KOVSysProgressHandler.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Checks its pointer, makes one release store of value into the 32-bit
 * atomic that slot points at. */
__attribute__((visibility("default"))) int32_t KovsysBenchFloorStore(KOVSysProgressHandle slot, int32_t value);

#ifdef __cplusplus
}
#endif
