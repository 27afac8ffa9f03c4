// SPDX-License-Identifier: MIT
// A descriptor of the library's own: closed once, by its owner.
#pragma once

#include "platform/UniqueHandle.h"

#include <unistd.h>

namespace kov {

struct DescriptorKind {
    using Type = int;
    static Type Invalid() noexcept { return -1; }
    static void Close(Type fd) noexcept { close(fd); }
};
using UniqueDescriptor = UniqueHandle<DescriptorKind>;

}  // namespace kov
