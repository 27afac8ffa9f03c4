// SPDX-License-Identifier: MIT
#include "platform/ConnectionCut.h"

namespace kov {

// The window system's waits are bounded here: no connection is ever added.
void ShutDownConnection(int) noexcept {}

}  // namespace kov
