// SPDX-License-Identifier: MIT
// The few calls of libwayland-client the window makes, loaded at run time
// (libwayland-client.so.0), and the wire's types as the library lays them
// out. Only the calls that take a descriptor the library connected itself,
// and none that wait: the waits are the window's loop's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov::wayland {

// libwayland's own structures, field for field (wayland-util.h).
struct Interface;
struct Message {
    const char* name;
    const char* signature;
    const Interface* const* types;
};
struct Interface {
    const char* name;
    int version;
    int methodCount;
    const Message* methods;
    int eventCount;
    const Message* events;
};
struct Array {
    std::size_t size;
    std::size_t alloc;
    void* data;
};
struct Proxy;  // wl_proxy; a wl_display is one too
struct Display;
union Argument {
    std::int32_t i;
    std::uint32_t u;
    std::int32_t f;  // 24.8 fixed point
    const char* s;
    Proxy* o;
    std::uint32_t n;
    Array* a;
    std::int32_t h;
};
// Every event of a proxy comes here, its arguments read off the wire; with
// no listener table, an event the library doesn't know is only ignored.
using Dispatcher = int (*)(const void* implementation, void* target, std::uint32_t opcode, const Message* message,
                           Argument* arguments);

struct Wayland {
    Display* (*wl_display_connect_to_fd)(int fd);
    void (*wl_display_disconnect)(Display* display);
    int (*wl_display_get_error)(Display* display);
    int (*wl_display_prepare_read)(Display* display);
    int (*wl_display_read_events)(Display* display);
    void (*wl_display_cancel_read)(Display* display);
    int (*wl_display_dispatch_pending)(Display* display);
    int (*wl_display_flush)(Display* display);
    Proxy* (*wl_proxy_marshal_array_constructor_versioned)(Proxy* proxy, std::uint32_t opcode, Argument* arguments,
                                                           const Interface* interface, std::uint32_t version);
    int (*wl_proxy_add_dispatcher)(Proxy* proxy, Dispatcher dispatcher, const void* implementation, void* data);
    void (*wl_proxy_destroy)(Proxy* proxy);
    std::uint32_t (*wl_proxy_get_version)(Proxy* proxy);
    void* (*wl_proxy_get_user_data)(Proxy* proxy);

    // The core protocol's tables, the library's own.
    const Interface* registry;
    const Interface* callback;
    const Interface* compositor;
    const Interface* surface;
    const Interface* region;
    const Interface* shm;
    const Interface* shmPool;
    const Interface* buffer;
    const Interface* output;
    const Interface* seat;
    const Interface* keyboard;
    const Interface* pointer;
};

// Loaded once per process; null without the library or any call above.
const Wayland* LoadWayland() noexcept;

}  // namespace kov::wayland
