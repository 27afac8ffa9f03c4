// SPDX-License-Identifier: MIT
// What the bus's answers and events are written with, and the names AT-SPI
// gives the window's objects.
#pragma once

#include "platform/atspi/Accessibility.h"

#include <cstddef>
#include <cstdint>

namespace kov::atspi {

inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kRegistry[] = "org.a11y.atspi.Registry";

// AT-SPI's roles and states.
inline constexpr std::uint32_t kRoleDialog = 16;
inline constexpr std::uint32_t kRoleLabel = 29;
inline constexpr std::uint32_t kRoleProgressBar = 42;
inline constexpr std::uint32_t kRolePushButton = 43;
inline constexpr std::uint32_t kRoleText = 61;
inline constexpr std::uint32_t kRoleApplication = 75;
inline constexpr int kStateActive = 1;
inline constexpr int kStateEnabled = 8;
inline constexpr int kStateFocusable = 11;
inline constexpr int kStateFocused = 12;
inline constexpr int kStateHorizontal = 14;
inline constexpr int kStateModal = 16;
inline constexpr int kStateMultiLine = 17;
inline constexpr int kStateSensitive = 24;
inline constexpr int kStateShowing = 25;
inline constexpr int kStateSingleLine = 26;
inline constexpr int kStateVisible = 30;
inline constexpr int kStateReadOnly = 43;

// AT-SPI's coordinate types.
inline constexpr std::uint32_t kCoordinatesScreen = 0;
inline constexpr std::uint32_t kCoordinatesWindow = 1;
inline constexpr std::uint32_t kCoordinatesParent = 2;

// The object path of a node: the application is the root.
void NodePath(int node, char* out, std::size_t size) noexcept;
// A node's (bus name, path).
void Reference(Writer& w, const char* name, int node) noexcept;
std::size_t ChildCount(const Accessibility& tree, std::size_t node) noexcept;

}  // namespace kov::atspi
