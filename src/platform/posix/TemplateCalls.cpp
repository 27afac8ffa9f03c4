// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include <cstdlib>

namespace kov {

void* TemplateCalls::AllocateBlock(std::size_t bytes) noexcept { return std::calloc(1, bytes); }

// Plain heap memory never moves, so the block is its own address.
void* TemplateCalls::LockBlock(void* block) noexcept { return block; }

void TemplateCalls::ReleaseBlock(void* block) noexcept { std::free(block); }

// No system beep here; the stand-in is silent and always succeeds.
bool TemplateCalls::StopBeep() noexcept { return true; }

}  // namespace kov
