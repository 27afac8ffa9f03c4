// SPDX-License-Identifier: MIT
#include "platform/atspi/DBusApi.h"

#include <dlfcn.h>

namespace kov::atspi {

namespace {

template <class Fn>
bool Resolve(void* library, const char* name, Fn& out) noexcept {
    out = reinterpret_cast<Fn>(dlsym(library, name));
    return out != nullptr;
}

bool LoadFrom(const char* file, DBus& out) noexcept {
    // Kept loaded: libdbus has process-wide state (its locks, its
    // shutdown list) that unloading would leave dangling.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    bool ok = true;
#define KOV_DBUS_RESOLVE(name, type) ok = ok && Resolve(library, #name, out.name);
    KOV_DBUS_FUNCTIONS(KOV_DBUS_RESOLVE)
#undef KOV_DBUS_RESOLVE
    return ok;
}

}  // namespace

const DBus* LoadDBus() noexcept {
    static DBus dbus;
    static const bool loaded = LoadFrom("libdbus-1.so.3", dbus);
    return loaded ? &dbus : nullptr;
}

}  // namespace kov::atspi
