// The reference for a call into a shared library: the same shape as
// KOVSysProgressHandlerUpdate, doing the least such a call can do.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Checks its pointer, makes one release store of value into *slot. */
__attribute__((visibility("default"))) int32_t KovsysBenchFloorStore(void* slot, int32_t value);

#ifdef __cplusplus
}
#endif
