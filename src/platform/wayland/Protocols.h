// SPDX-License-Identifier: MIT
// The protocol extensions' tables, written here so that the library builds
// with nothing but a compiler: xdg-shell, xdg-decoration, viewporter,
// fractional-scale and xdg-dialog, as their XML describes them.
#pragma once

#include "platform/wayland/WaylandApi.h"

#include <cstddef>

namespace kov::wayland {

extern const Interface kXdgWmBase;
extern const Interface kXdgPositioner;
extern const Interface kXdgSurface;
extern const Interface kXdgToplevel;
extern const Interface kXdgPopup;
extern const Interface kDecorationManager;  // zxdg_decoration_manager_v1
extern const Interface kToplevelDecoration;
extern const Interface kViewporter;
extern const Interface kViewport;
extern const Interface kFractionalScaleManager;
extern const Interface kFractionalScale;
extern const Interface kWmDialog;  // xdg_wm_dialog_v1
extern const Interface kDialog;

// Every table above, for the checks against the XML.
extern const Interface* const kExtensions[];
extern const std::size_t kExtensionCount;

// Points the tables at the loaded library's core interfaces; once, before use.
void LinkProtocols(const Wayland& wayland) noexcept;

// Requests, by opcode.
enum : std::uint32_t {
    kDisplaySync = 0,
    kDisplayGetRegistry = 1,
    kRegistryBind = 0,
    kCompositorCreateSurface = 0,
    kSurfaceDestroy = 0,
    kSurfaceAttach = 1,
    kSurfaceDamage = 2,
    kSurfaceFrame = 3,
    kSurfaceCommit = 6,
    kSurfaceSetBufferScale = 8,
    kSurfaceDamageBuffer = 9,
    kShmCreatePool = 0,
    kShmPoolCreateBuffer = 0,
    kShmPoolDestroy = 1,
    kBufferDestroy = 0,
    kSeatGetPointer = 0,
    kSeatGetKeyboard = 1,
    kSeatRelease = 3,        // since 5
    kPointerSetCursor = 0,
    kPointerRelease = 1,     // since 3
    kKeyboardRelease = 0,    // since 3
    kOutputRelease = 0,      // since 3
    kWmBaseDestroy = 0,
    kWmBaseGetXdgSurface = 2,
    kWmBasePong = 3,
    kXdgSurfaceDestroy = 0,
    kXdgSurfaceGetToplevel = 1,
    kXdgSurfaceAckConfigure = 4,
    kToplevelDestroy = 0,
    kToplevelSetTitle = 2,
    kToplevelSetAppId = 3,
    kToplevelMove = 5,
    kToplevelSetMaxSize = 7,
    kToplevelSetMinSize = 8,
    kDecorationManagerDestroy = 0,
    kDecorationManagerGetToplevelDecoration = 1,
    kToplevelDecorationDestroy = 0,
    kToplevelDecorationSetMode = 1,
    kViewporterDestroy = 0,
    kViewporterGetViewport = 1,
    kViewportDestroy = 0,
    kViewportSetDestination = 2,
    kFractionalScaleManagerDestroy = 0,
    kFractionalScaleManagerGetFractionalScale = 1,
    kFractionalScaleDestroy = 0,
    kWmDialogDestroy = 0,
    kWmDialogGetXdgDialog = 1,
    kDialogDestroy = 0,
    kDialogSetModal = 1,
};

// Events, by opcode.
enum : std::uint32_t {
    kDisplayError = 0,
    kRegistryGlobal = 0,
    kRegistryGlobalRemove = 1,
    kCallbackDone = 0,
    kSurfaceEnter = 0,
    kSurfaceLeave = 1,
    kBufferRelease = 0,
    kOutputScale = 3,
    kSeatCapabilities = 0,
    kPointerButton = 3,
    kPointerEnter = 0,
    kKeyboardKeymap = 0,
    kKeyboardKey = 3,
    kWmBasePing = 0,
    kXdgSurfaceConfigure = 0,
    kToplevelConfigure = 0,
    kToplevelClose = 1,
    kToplevelDecorationConfigure = 0,
    kFractionalScalePreferredScale = 0,
};

}  // namespace kov::wayland
