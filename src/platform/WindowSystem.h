// SPDX-License-Identifier: MIT
// What the window system needs done on the host's thread before a window's
// thread starts: its libraries read the environment as they start, which
// only the host's threads may do (platform/Environment.h). Defined once per
// platform by its composition.
#pragma once

#include "platform/Environment.h"

namespace kov {

// Once per process, and only where the environment names a display; cheap
// after the first time.
void PrepareWindowSystem(const Environment& environment) noexcept;

}  // namespace kov
