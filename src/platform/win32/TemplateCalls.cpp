// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include <windows.h>

namespace kov {

void* TemplateCalls::AllocateBlock(std::size_t bytes) noexcept {
    // GMEM_FIXED: the handle is the block's address, as the modal call expects.
    return ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
}

void* TemplateCalls::LockBlock(void* block) noexcept { return ::GlobalLock(static_cast<HGLOBAL>(block)); }

void TemplateCalls::ReleaseBlock(void* block) noexcept {
    ::GlobalUnlock(static_cast<HGLOBAL>(block));
    ::GlobalFree(static_cast<HGLOBAL>(block));
}

bool TemplateCalls::StopBeep() noexcept { return ::MessageBeep(MB_ICONHAND) != FALSE; }

}  // namespace kov
