// SPDX-License-Identifier: MIT
// Written from the protocols' XML (wayland-protocols): names, signatures and
// the interfaces of object arguments, message for message. The test
// platform/wayland/protocol_tables_test.cpp holds them against wayland-scanner's
// output where the system has the XML.
#include "platform/wayland/Protocols.h"

namespace kov::wayland {

namespace {

// The argument interfaces of messages with no object argument.
const Interface* const kNone[4] = {};

// Core interfaces named by the extensions: filled by LinkProtocols.
const Interface* g_outputArgument[1] = {};
// An argument table has one entry per argument, in the signature's order, and null for those that
// aren't objects. So `ou` needs two: wl_seat, then null for the serial.
const Interface* g_seatSerial[2] = {};           // wl_seat, serial
const Interface* g_seatSerialTwo[3] = {};        // wl_seat, serial, edges
const Interface* g_seatSerialPoint[4] = {};      // wl_seat, serial, x, y
// Entry 0 is defined in this file and can be set here; entry 1 is a core interface and stays null
// until LinkProtocols.
const Interface* g_newXdgSurface[2] = {&kXdgSurface, nullptr};  // and wl_surface
const Interface* g_newViewport[2] = {&kViewport, nullptr};
const Interface* g_newFractionalScale[2] = {&kFractionalScale, nullptr};

// Taking an address needs just a declaration, so these tables can name interfaces defined further
// down, which in turn lead back to these tables.
const Interface* const kNewPositioner[1] = {&kXdgPositioner};
const Interface* const kNewToplevel[1] = {&kXdgToplevel};
// Follows `n?oo`: the new popup, its parent surface, then the positioner. The `?` lets the parent
// be null and takes no entry of its own.
const Interface* const kNewPopup[3] = {&kXdgPopup, &kXdgSurface, &kXdgPositioner};
const Interface* const kToplevelArgument[1] = {&kXdgToplevel};
const Interface* const kNewDecoration[2] = {&kToplevelDecoration, &kXdgToplevel};
const Interface* const kNewDialog[2] = {&kDialog, &kXdgToplevel};
const Interface* const kPositionerSerial[2] = {&kXdgPositioner, nullptr};

// ---- xdg-shell ----------------------------------------------------------------------

const Message kWmBaseRequests[] = {
    {"destroy", "", kNone},
    {"create_positioner", "n", kNewPositioner},
    {"get_xdg_surface", "no", g_newXdgSurface},
    {"pong", "u", kNone},
};
// A message's place in its table is its opcode on the wire, so entries must keep the protocol's
// order, without gaps: pong, fourth in the requests above, is sent as 3.
const Message kWmBaseEvents[] = {{"ping", "u", kNone}};

// A leading digit is the version that brought the message and not an argument: `3ii` has two
// arguments and `3` has none. The longest signatures without an object have four, which is why
// kNone holds four nulls.
const Message kPositionerRequests[] = {
    {"destroy", "", kNone},
    {"set_size", "ii", kNone},
    {"set_anchor_rect", "iiii", kNone},
    {"set_anchor", "u", kNone},
    {"set_gravity", "u", kNone},
    {"set_constraint_adjustment", "u", kNone},
    {"set_offset", "ii", kNone},
    {"set_reactive", "3", kNone},
    {"set_parent_size", "3ii", kNone},
    {"set_parent_configure", "3u", kNone},
};

// The `u` of ack_configure is the serial that came with the configure event below.
const Message kXdgSurfaceRequests[] = {
    {"destroy", "", kNone},
    {"get_toplevel", "n", kNewToplevel},
    {"get_popup", "n?oo", kNewPopup},
    {"set_window_geometry", "iiii", kNone},
    {"ack_configure", "u", kNone},
};
const Message kXdgSurfaceEvents[] = {{"configure", "u", kNone}};

// Where `?o` stands, null is a valid argument: no parent for set_parent, and an output of the
// compositor's choice for set_fullscreen.
const Message kToplevelRequests[] = {
    {"destroy", "", kNone},
    {"set_parent", "?o", kToplevelArgument},
    {"set_title", "s", kNone},
    {"set_app_id", "s", kNone},
    {"show_window_menu", "ouii", g_seatSerialPoint},
    {"move", "ou", g_seatSerial},
    {"resize", "ouu", g_seatSerialTwo},
    {"set_max_size", "ii", kNone},
    {"set_min_size", "ii", kNone},
    {"set_maximized", "", kNone},
    {"unset_maximized", "", kNone},
    {"set_fullscreen", "?o", g_outputArgument},
    {"unset_fullscreen", "", kNone},
    {"set_minimized", "", kNone},
};
// The compositor sends the last two only to objects of version 4 and 5 or later. Whoever raises
// the bound version must have handlers for them, since libwayland aborts on an event whose handler
// is null.
const Message kToplevelEvents[] = {
    {"configure", "iia", kNone},
    {"close", "", kNone},
    {"configure_bounds", "4ii", kNone},
    {"wm_capabilities", "5a", kNone},
};

// reposition takes a positioner that exists already, so it has `o` where create_positioner has
// `n`.
const Message kPopupRequests[] = {
    {"destroy", "", kNone},
    {"grab", "ou", g_seatSerial},
    {"reposition", "3ou", kPositionerSerial},
};
// The `u` of repositioned is the token that the reposition request sent.
const Message kPopupEvents[] = {
    {"configure", "iiii", kNone},
    {"popup_done", "", kNone},
    {"repositioned", "3u", kNone},
};

// ---- xdg-decoration -------------------------------------------------------------------

const Message kDecorationManagerRequests[] = {
    {"destroy", "", kNone},
    {"get_toplevel_decoration", "no", kNewDecoration},
};
const Message kToplevelDecorationRequests[] = {
    {"destroy", "", kNone},
    {"set_mode", "u", kNone},
    {"unset_mode", "", kNone},
};
// Carries the mode the compositor settled on, which need not be the one set_mode asked for.
const Message kToplevelDecorationEvents[] = {{"configure", "u", kNone}};

// ---- viewporter, fractional-scale ----------------------------------------------------

const Message kViewporterRequests[] = {
    {"destroy", "", kNone},
    {"get_viewport", "no", g_newViewport},
};
// The `f` arguments are 24.8 fixed point, so 1.5 is passed as 384, while the destination size is
// in whole numbers.
const Message kViewportRequests[] = {
    {"destroy", "", kNone},
    {"set_source", "ffff", kNone},
    {"set_destination", "ii", kNone},
};
const Message kFractionalScaleManagerRequests[] = {
    {"destroy", "", kNone},
    {"get_fractional_scale", "no", g_newFractionalScale},
};
const Message kFractionalScaleRequests[] = {{"destroy", "", kNone}};
// The scale comes in 120ths: 180 means 1.5.
const Message kFractionalScaleEvents[] = {{"preferred_scale", "u", kNone}};

// ---- xdg-dialog ---------------------------------------------------------------------

const Message kWmDialogRequests[] = {
    {"destroy", "", kNone},
    {"get_xdg_dialog", "no", kNewDialog},
};
const Message kDialogRequests[] = {
    {"destroy", "", kNone},
    {"set_modal", "", kNone},
    {"unset_modal", "", kNone},
};

// Takes the array by reference, so the count comes from its type and follows each change to a
// table; a plain pointer would not compile.
template <std::size_t N>
constexpr int Count(const Message (&)[N]) noexcept {
    return static_cast<int>(N);
}

}  // namespace

// The values stand in the order of libwayland's wl_interface, with each count before its table.
#define KOV_INTERFACE(table, name, version, requests, events) \
    const Interface table = {name, version, Count(requests), requests, Count(events), events}
// C++ has no empty arrays for Count to take, so an interface without events states 0 and null
// itself.
#define KOV_REQUESTS_ONLY(table, name, version, requests) \
    const Interface table = {name, version, Count(requests), requests, 0, nullptr}

// The version must not be lower than the highest digit in the signatures, here the 5 of
// wm_capabilities. Objects made through xdg_wm_base inherit its version, so the xdg-shell
// interfaces all carry the same number.
KOV_INTERFACE(kXdgWmBase, "xdg_wm_base", 5, kWmBaseRequests, kWmBaseEvents);
KOV_REQUESTS_ONLY(kXdgPositioner, "xdg_positioner", 5, kPositionerRequests);
KOV_INTERFACE(kXdgSurface, "xdg_surface", 5, kXdgSurfaceRequests, kXdgSurfaceEvents);
KOV_INTERFACE(kXdgToplevel, "xdg_toplevel", 5, kToplevelRequests, kToplevelEvents);
KOV_INTERFACE(kXdgPopup, "xdg_popup", 5, kPopupRequests, kPopupEvents);
KOV_REQUESTS_ONLY(kDecorationManager, "zxdg_decoration_manager_v1", 1, kDecorationManagerRequests);
KOV_INTERFACE(kToplevelDecoration, "zxdg_toplevel_decoration_v1", 1, kToplevelDecorationRequests,
              kToplevelDecorationEvents);
KOV_REQUESTS_ONLY(kViewporter, "wp_viewporter", 1, kViewporterRequests);
KOV_REQUESTS_ONLY(kViewport, "wp_viewport", 1, kViewportRequests);
KOV_REQUESTS_ONLY(kFractionalScaleManager, "wp_fractional_scale_manager_v1", 1, kFractionalScaleManagerRequests);
KOV_INTERFACE(kFractionalScale, "wp_fractional_scale_v1", 1, kFractionalScaleRequests, kFractionalScaleEvents);
KOV_REQUESTS_ONLY(kWmDialog, "xdg_wm_dialog_v1", 1, kWmDialogRequests);
KOV_REQUESTS_ONLY(kDialog, "xdg_dialog_v1", 1, kDialogRequests);

#undef KOV_INTERFACE
#undef KOV_REQUESTS_ONLY

// Holds each interface defined above; a new one has to be added by hand, and the count below then
// follows.
const Interface* const kExtensions[] = {
    &kXdgWmBase,          &kXdgPositioner, &kXdgSurface,           &kXdgToplevel,     &kXdgPopup,
    &kDecorationManager,  &kToplevelDecoration, &kViewporter,      &kViewport,        &kFractionalScaleManager,
    &kFractionalScale,    &kWmDialog,      &kDialog,
};
const std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

// Has to run before a message that names wl_output, wl_seat or wl_surface is used, since their
// entries are null until then. These are plain stores without a lock, so no other thread may be
// using the tables meanwhile.
void LinkProtocols(const Wayland& w) noexcept {
    g_outputArgument[0] = w.output;
    g_seatSerial[0] = w.seat;
    g_seatSerialTwo[0] = w.seat;
    g_seatSerialPoint[0] = w.seat;
    // Index 1 because wl_surface is the second argument of `no`; entry 0 already holds the new
    // object's interface.
    g_newXdgSurface[1] = w.surface;
    g_newViewport[1] = w.surface;
    g_newFractionalScale[1] = w.surface;
}

}  // namespace kov::wayland
