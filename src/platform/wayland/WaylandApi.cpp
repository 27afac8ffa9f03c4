// SPDX-License-Identifier: MIT
#include "platform/wayland/WaylandApi.h"

#include "platform/wayland/Protocols.h"

#include <dlfcn.h>

namespace kov::wayland {

namespace {

// Looks the client library up at run time and hands out one filled table of its entry points and
// protocol tables. LoadWayland fills a static Wayland through LoadFrom, which opens the library
// and calls Resolve for each name; the table is given out only when every name was found. Before
// that, LinkProtocols joins the extension tables to the core interfaces just found.
template <class T>
bool Resolve(void* library, const char* name, T& to) noexcept {
    void* found = dlsym(library, name);
    if (found == nullptr) return false;
    to = reinterpret_cast<T>(found);
    return true;
}

bool LoadFrom(const char* file, Wayland& w) noexcept {
    // Never closed: the process may hold proxies of it until it ends.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    bool ok = true;
// Resolve stands before "&& ok", so it runs even after an earlier miss, and one miss keeps ok
// false to the end.
#define KOV_RESOLVE(name) ok = Resolve(library, #name, w.name) && ok
    KOV_RESOLVE(wl_display_connect_to_fd);
    KOV_RESOLVE(wl_display_disconnect);
    KOV_RESOLVE(wl_display_get_error);
    KOV_RESOLVE(wl_display_prepare_read);
    KOV_RESOLVE(wl_display_read_events);
    KOV_RESOLVE(wl_display_cancel_read);
    KOV_RESOLVE(wl_display_dispatch_pending);
    KOV_RESOLVE(wl_display_flush);
    KOV_RESOLVE(wl_proxy_marshal_array_constructor_versioned);
    KOV_RESOLVE(wl_proxy_add_dispatcher);
    KOV_RESOLVE(wl_proxy_destroy);
    KOV_RESOLVE(wl_proxy_get_version);
    KOV_RESOLVE(wl_proxy_get_user_data);
#undef KOV_RESOLVE
    ok = Resolve(library, "wl_registry_interface", w.registry) && ok;
    ok = Resolve(library, "wl_callback_interface", w.callback) && ok;
    ok = Resolve(library, "wl_compositor_interface", w.compositor) && ok;
    ok = Resolve(library, "wl_surface_interface", w.surface) && ok;
    ok = Resolve(library, "wl_region_interface", w.region) && ok;
    ok = Resolve(library, "wl_shm_interface", w.shm) && ok;
    ok = Resolve(library, "wl_shm_pool_interface", w.shmPool) && ok;
    ok = Resolve(library, "wl_buffer_interface", w.buffer) && ok;
    ok = Resolve(library, "wl_output_interface", w.output) && ok;
    ok = Resolve(library, "wl_seat_interface", w.seat) && ok;
    ok = Resolve(library, "wl_keyboard_interface", w.keyboard) && ok;
    ok = Resolve(library, "wl_pointer_interface", w.pointer) && ok;
    if (!ok) return false;
    // The extensions' tables name core interfaces; they are this library's.
    LinkProtocols(w);
    return true;
}

}  // namespace

// The first call loads and later calls return the same answer, a failure included. The table is
// declared before the flag because the flag's initializer writes into it.
const Wayland* LoadWayland() noexcept {
    static Wayland wayland{};
    static const bool loaded = LoadFrom("libwayland-client.so.0", wayland);
    return loaded ? &wayland : nullptr;
}

}  // namespace kov::wayland
