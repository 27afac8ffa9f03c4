// SPDX-License-Identifier: MIT
#include "platform/ZULThreads.h"

namespace kov {

// Takes one thread through SetFunction, Run and then either Join or Detach. A Run the system
// refuses leaves started_ false and may be repeated. joined_ also stands for detached, so the
// destructor waits for the thread unless one of the two came before.
ZULThreads::ZULThreads(const char* /*name*/, void* argument, int /*priority*/, int stackSize,
                       int /*flags*/) noexcept
    : argument_(argument), stackSize_(stackSize > 0 ? stackSize : 0) {}

ZULThreads::~ZULThreads() { Join(); }

int ZULThreads::SetFunction(Function function) noexcept {
    if (function == nullptr || started_) return -1;
    function_ = function;
    return 0;
}

int ZULThreads::Run(int mode) noexcept {
    if (mode != 0 || function_ == nullptr || started_) return -1;
    if (!StartNative()) return -1;
    started_ = true;
    return 0;
}

void ZULThreads::Join() noexcept {
    if (!started_ || joined_) return;
    JoinNative();
    joined_ = true;
}

void ZULThreads::Detach() noexcept {
    if (!started_ || joined_) return;
    DetachNative();
    joined_ = true;
}

}  // namespace kov
