// SPDX-License-Identifier: MIT
// The window loop's wake: the library's one wake primitive, under the names
// the loop uses. Other threads make it readable.
#pragma once

#include "platform/WakeEvent.h"

namespace kov::dialoghost {

class WakeDescriptor : public WakeEvent {
public:
    int fd() const noexcept { return Descriptor(); }
    // Stays readable until Drain, however often it is signalled.
    void Drain() noexcept { Reset(); }
};

}  // namespace kov::dialoghost
