// SPDX-License-Identifier: MIT
// The library's own tables of the protocol extensions, message for message,
// against what wayland-scanner makes of the XML that the system's
// wayland-protocols ships (generated beside this test; tests/CMakeLists.txt).
// xdg-dialog is newer than the XML here: its table is held against the fake
// compositor's reading of the wire instead (wayland_hostile_test.cpp). Also
// the opcodes the window uses, and the wire's structures, against libwayland's.
#include <gtest/gtest.h>

#include "platform/wayland/Protocols.h"
#include "platform/wayland/WaylandApi.h"

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace wl = kov::wayland;

// Two kinds of check stand side by side: asserts that stop the build when the library's structures
// differ in layout from libwayland's, and tests that compare their contents at run time. The first
// test walks pairs of tables and hands each list of messages to one helper, which compares names,
// signatures and argument interfaces position by position. The second looks up each opcode
// constant in libwayland's or the scanner's tables and compares the name found there. The run-time
// half relies on the asserts, since a library table may be read through a wl_interface pointer.
// Both tests load libwayland first and go no further if that fails.
static_assert(sizeof(wl::Message) == sizeof(::wl_message));
static_assert(offsetof(wl::Message, signature) == offsetof(::wl_message, signature));
static_assert(offsetof(wl::Message, types) == offsetof(::wl_message, types));
// libwayland reads these tables through its own type, so a shifted field would be read as another
// one. With 8-byte pointers and 4-byte ints, name is at 0, version at 8, method_count at 12,
// methods at 16, event_count at 24 and events at 32 after four bytes of padding, 40 bytes in all.
static_assert(sizeof(wl::Interface) == sizeof(::wl_interface));
static_assert(offsetof(wl::Interface, version) == offsetof(::wl_interface, version));
static_assert(offsetof(wl::Interface, methodCount) == offsetof(::wl_interface, method_count));
static_assert(offsetof(wl::Interface, methods) == offsetof(::wl_interface, methods));
static_assert(offsetof(wl::Interface, eventCount) == offsetof(::wl_interface, event_count));
static_assert(offsetof(wl::Interface, events) == offsetof(::wl_interface, events));
// An array event argument arrives as a pointer to libwayland's own wl_array, so the contents
// pointer has to be found at the same offset here.
static_assert(sizeof(wl::Array) == sizeof(::wl_array));
static_assert(offsetof(wl::Array, data) == offsetof(::wl_array, data));
// Arguments are passed as C arrays of this union, so its size is the step from one argument to the
// next; as a union it has no member offsets to compare.
static_assert(sizeof(wl::Argument) == sizeof(::wl_argument));

// wayland-scanner private-code, from the system's XML.
extern "C" {
// The scanner writes C definitions, hence the C linkage. The extern also matters by itself: a
// const object at namespace scope in C++ would otherwise be local to this file and need an
// initializer.
extern const wl_interface xdg_wm_base_interface, xdg_positioner_interface, xdg_surface_interface,
    xdg_toplevel_interface, xdg_popup_interface, zxdg_decoration_manager_v1_interface,
    zxdg_toplevel_decoration_v1_interface, wp_viewporter_interface, wp_viewport_interface,
    wp_fractional_scale_manager_v1_interface, wp_fractional_scale_v1_interface;
}

namespace {

// Gives the two sides something comparable: the library's xdg_surface table and the scanner's are
// different objects at different addresses, but carry the same name. Null stands for an argument
// with no interface, such as an integer, and becomes "(none)", so null on one side only shows up
// as a mismatch.
std::string NameOf(const void* interface) {
    return interface != nullptr ? static_cast<const wl_interface*>(interface)->name : "(none)";
}

// Counts only the type letters of a signature, since digits (the version a message appeared in)
// and '?' (the next argument may be null) have no entry in the types array. "?oii" gives 3 and
// "4iiii" gives 4. The loop must stop before the terminator, because strchr would find that too.
std::size_t Arguments(const char* signature) {
    std::size_t n = 0;
    for (const char* c = signature; *c != 0; ++c) n += std::strchr("iufsonah", *c) != nullptr;
    return n;
}

// The caller must already have checked that both lists hold count messages, as both are indexed up
// to it. A mismatch here doesn't stop the loop, so one run reports the differences of the whole
// list.
void ExpectSameMessages(const wl::Message* ours, const wl_message* theirs, int count, const char* what) {
    for (int i = 0; i < count; ++i) {
        // The same expectations serve requests and events of many tables; the trace, such as
        // "request 2", tells which message failed.
        SCOPED_TRACE(testing::Message() << what << " " << i);
        EXPECT_STREQ(ours[i].name, theirs[i].name);
        EXPECT_STREQ(ours[i].signature, theirs[i].signature);
        for (std::size_t a = 0; a < Arguments(theirs[i].signature); ++a) {
            EXPECT_EQ(NameOf(ours[i].types[a]), NameOf(theirs[i].types[a])) << "argument " << a;
        }
    }
}

TEST(WaylandProtocolTables, EveryExtensionTableIsTheScannersFromTheXml) {
    // The library's tables name the core interfaces of the libwayland it loads.
    ASSERT_NE(wl::LoadWayland(), nullptr);
    // These eleven rows and the two xdg-dialog tables make the 13 that kExtensionCount has to
    // equal at the end. A table added to the library therefore fails the test until it gets a row
    // here.
    const struct {
        const wl::Interface* ours;
        const wl_interface* theirs;
    } tables[] = {
        {&wl::kXdgWmBase, &xdg_wm_base_interface},
        {&wl::kXdgPositioner, &xdg_positioner_interface},
        {&wl::kXdgSurface, &xdg_surface_interface},
        {&wl::kXdgToplevel, &xdg_toplevel_interface},
        {&wl::kXdgPopup, &xdg_popup_interface},
        {&wl::kDecorationManager, &zxdg_decoration_manager_v1_interface},
        {&wl::kToplevelDecoration, &zxdg_toplevel_decoration_v1_interface},
        {&wl::kViewporter, &wp_viewporter_interface},
        {&wl::kViewport, &wp_viewport_interface},
        {&wl::kFractionalScaleManager, &wp_fractional_scale_manager_v1_interface},
        {&wl::kFractionalScale, &wp_fractional_scale_v1_interface},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.theirs->name);
        EXPECT_STREQ(t.ours->name, t.theirs->name);
        // Equality, not a minimum: XML with a higher version than the library's table fails here
        // too.
        EXPECT_EQ(t.ours->version, t.theirs->version);
        // Fatal, unlike the checks above, because the counts bound the indexing below. A failure
        // ends the whole test, so later rows aren't compared.
        ASSERT_EQ(t.ours->methodCount, t.theirs->method_count);
        ASSERT_EQ(t.ours->eventCount, t.theirs->event_count);
        // Position matters as much as content: a message's index in its list is its opcode on the
        // wire, so two swapped requests fail although the set is the same.
        ExpectSameMessages(t.ours->methods, t.theirs->methods, t.theirs->method_count, "request");
        ExpectSameMessages(t.ours->events, t.theirs->events, t.theirs->event_count, "event");
    }
    // Every table the library has, but xdg-dialog's, is checked here.
    EXPECT_EQ(wl::kExtensionCount, sizeof tables / sizeof tables[0] + 2);
}

// An opcode is an index into an interface's requests or events, so a wrong constant still sends a
// message, just not the intended one. Looking the index up and comparing names catches that:
// attach is the second request of wl_surface, so its constant must be 1.
TEST(WaylandProtocolTables, TheOpcodesTheWindowUsesNameTheMessagesItMeans) {
    ASSERT_NE(wl::LoadWayland(), nullptr);
    const struct {
        const wl_interface* interface;
        std::uint32_t opcode;
        const char* name;
        // Chooses the list to look in, since requests and events are both numbered from 0: on
        // wl_surface, 0 is destroy as a request and enter as an event.
        bool event;
    } uses[] = {
        {&wl_display_interface, wl::kDisplaySync, "sync", false},
        {&wl_display_interface, wl::kDisplayGetRegistry, "get_registry", false},
        {&wl_display_interface, wl::kDisplayError, "error", true},
        {&wl_registry_interface, wl::kRegistryBind, "bind", false},
        {&wl_registry_interface, wl::kRegistryGlobal, "global", true},
        {&wl_registry_interface, wl::kRegistryGlobalRemove, "global_remove", true},
        {&wl_callback_interface, wl::kCallbackDone, "done", true},
        {&wl_compositor_interface, wl::kCompositorCreateSurface, "create_surface", false},
        {&wl_surface_interface, wl::kSurfaceDestroy, "destroy", false},
        {&wl_surface_interface, wl::kSurfaceAttach, "attach", false},
        {&wl_surface_interface, wl::kSurfaceDamage, "damage", false},
        {&wl_surface_interface, wl::kSurfaceFrame, "frame", false},
        {&wl_surface_interface, wl::kSurfaceCommit, "commit", false},
        {&wl_surface_interface, wl::kSurfaceSetBufferScale, "set_buffer_scale", false},
        {&wl_surface_interface, wl::kSurfaceDamageBuffer, "damage_buffer", false},
        {&wl_surface_interface, wl::kSurfaceEnter, "enter", true},
        {&wl_surface_interface, wl::kSurfaceLeave, "leave", true},
        {&wl_shm_interface, wl::kShmCreatePool, "create_pool", false},
        {&wl_shm_pool_interface, wl::kShmPoolCreateBuffer, "create_buffer", false},
        {&wl_shm_pool_interface, wl::kShmPoolDestroy, "destroy", false},
        {&wl_buffer_interface, wl::kBufferDestroy, "destroy", false},
        {&wl_buffer_interface, wl::kBufferRelease, "release", true},
        {&wl_seat_interface, wl::kSeatGetPointer, "get_pointer", false},
        {&wl_seat_interface, wl::kSeatGetKeyboard, "get_keyboard", false},
        {&wl_seat_interface, wl::kSeatRelease, "release", false},
        {&wl_seat_interface, wl::kSeatCapabilities, "capabilities", true},
        {&wl_pointer_interface, wl::kPointerSetCursor, "set_cursor", false},
        {&wl_pointer_interface, wl::kPointerRelease, "release", false},
        {&wl_pointer_interface, wl::kPointerEnter, "enter", true},
        {&wl_pointer_interface, wl::kPointerButton, "button", true},
        {&wl_keyboard_interface, wl::kKeyboardRelease, "release", false},
        {&wl_keyboard_interface, wl::kKeyboardKeymap, "keymap", true},
        {&wl_keyboard_interface, wl::kKeyboardKey, "key", true},
        {&wl_output_interface, wl::kOutputRelease, "release", false},
        {&wl_output_interface, wl::kOutputScale, "scale", true},
        {&xdg_wm_base_interface, wl::kWmBaseDestroy, "destroy", false},
        {&xdg_wm_base_interface, wl::kWmBaseGetXdgSurface, "get_xdg_surface", false},
        {&xdg_wm_base_interface, wl::kWmBasePong, "pong", false},
        {&xdg_wm_base_interface, wl::kWmBasePing, "ping", true},
        {&xdg_surface_interface, wl::kXdgSurfaceDestroy, "destroy", false},
        {&xdg_surface_interface, wl::kXdgSurfaceGetToplevel, "get_toplevel", false},
        {&xdg_surface_interface, wl::kXdgSurfaceAckConfigure, "ack_configure", false},
        {&xdg_surface_interface, wl::kXdgSurfaceConfigure, "configure", true},
        {&xdg_toplevel_interface, wl::kToplevelDestroy, "destroy", false},
        {&xdg_toplevel_interface, wl::kToplevelSetTitle, "set_title", false},
        {&xdg_toplevel_interface, wl::kToplevelSetAppId, "set_app_id", false},
        {&xdg_toplevel_interface, wl::kToplevelMove, "move", false},
        {&xdg_toplevel_interface, wl::kToplevelSetMaxSize, "set_max_size", false},
        {&xdg_toplevel_interface, wl::kToplevelSetMinSize, "set_min_size", false},
        {&xdg_toplevel_interface, wl::kToplevelConfigure, "configure", true},
        {&xdg_toplevel_interface, wl::kToplevelClose, "close", true},
        {&zxdg_decoration_manager_v1_interface, wl::kDecorationManagerDestroy, "destroy", false},
        {&zxdg_decoration_manager_v1_interface, wl::kDecorationManagerGetToplevelDecoration, "get_toplevel_decoration",
         false},
        {&zxdg_toplevel_decoration_v1_interface, wl::kToplevelDecorationDestroy, "destroy", false},
        {&zxdg_toplevel_decoration_v1_interface, wl::kToplevelDecorationSetMode, "set_mode", false},
        {&zxdg_toplevel_decoration_v1_interface, wl::kToplevelDecorationConfigure, "configure", true},
        {&wp_viewporter_interface, wl::kViewporterDestroy, "destroy", false},
        {&wp_viewporter_interface, wl::kViewporterGetViewport, "get_viewport", false},
        {&wp_viewport_interface, wl::kViewportDestroy, "destroy", false},
        {&wp_viewport_interface, wl::kViewportSetDestination, "set_destination", false},
        {&wp_fractional_scale_manager_v1_interface, wl::kFractionalScaleManagerDestroy, "destroy", false},
        {&wp_fractional_scale_manager_v1_interface, wl::kFractionalScaleManagerGetFractionalScale,
         "get_fractional_scale", false},
        {&wp_fractional_scale_v1_interface, wl::kFractionalScaleDestroy, "destroy", false},
        {&wp_fractional_scale_v1_interface, wl::kFractionalScalePreferredScale, "preferred_scale", true},
    };
    for (const auto& u : uses) {
        // The message name alone would be ambiguous, as "destroy" and "release" occur on several
        // interfaces.
        SCOPED_TRACE(testing::Message() << u.interface->name << " " << u.name);
        const int count = u.event ? u.interface->event_count : u.interface->method_count;
        // Must come before the lookup, which would otherwise read past the list. wl_callback has
        // one event and no requests, so "done" passes as event 0 but would fail here if its row
        // were marked as a request.
        ASSERT_LT(static_cast<int>(u.opcode), count);
        EXPECT_STREQ((u.event ? u.interface->events : u.interface->methods)[u.opcode].name, u.name);
    }
    // The dialog's two requests, by the XML of xdg-dialog-v1 (not shipped here).
    EXPECT_STREQ(wl::kWmDialog.methods[wl::kWmDialogGetXdgDialog].name, "get_xdg_dialog");
    // Unlike the rows above, this looks the opcode up in the library's own table, so it shows that
    // constant and table agree with each other.
    EXPECT_STREQ(wl::kDialog.methods[wl::kDialogSetModal].name, "set_modal");
}

}  // namespace
