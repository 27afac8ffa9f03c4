// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include "platform/ZULThreads.h"

#include <new>

namespace kov {

// Makes the real worker thread objects, null when memory runs out, and hands every caller the same
// services object, built on first use.
ZULThreads* WorkerFactory::NewThreads(const char* name, void* argument, int priority, int stackSize,
                                 int flags) noexcept {
    return new (std::nothrow) ZULThreads(name, argument, priority, stackSize, flags);
}

Services& SystemServices() noexcept {
    static Services services;
    return services;
}

}  // namespace kov
