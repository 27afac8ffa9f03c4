// SPDX-License-Identifier: MIT
#include "platform/x11/XcbApi.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kov::x11 {

namespace {

template <class Fn>
bool Resolve(void* library, const char* name, Fn& out) noexcept {
    out = reinterpret_cast<Fn>(dlsym(library, name));
    return out != nullptr;
}

}  // namespace

bool LoadXcbFrom(const char* file, Xcb& out) noexcept {
    // Kept loaded: connections may outlive any one caller, and libxcb keeps
    // process-wide state (extension ids) that unloading would leave dangling.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    bool ok = true;
#define KOV_XCB_RESOLVE(name, type) ok = ok && Resolve(library, #name, out.name);
    KOV_XCB_FUNCTIONS(KOV_XCB_RESOLVE)
#undef KOV_XCB_RESOLVE
    return ok;
}

const Xcb* LoadXcb() noexcept {
    static Xcb xcb;
    static const bool loaded = LoadXcbFrom("libxcb.so.1", xcb);
    return loaded ? &xcb : nullptr;
}

void FreeXcbMemory(void* memory) noexcept { std::free(memory); }

}  // namespace kov::x11
