# SPDX-License-Identifier: MIT
# The library on Linux: the seam's bodies (linux/ for what only Linux has,
# posix/ for what any POSIX system would take as it is), the dialog host
# standing in for user32, and a Wayland or an X11 window (their libraries
# loaded at run time) to show it.
set(_here ${CMAKE_CURRENT_LIST_DIR}/..)
target_sources(kovsys_objects PRIVATE
  ${_here}/linux/ConsoleOutput.cpp
  ${_here}/linux/WakeEvent.cpp
  ${_here}/posix/ConnectionCut.cpp
  ${_here}/posix/ConsoleCalls.cpp
  ${_here}/posix/Environment.cpp
  ${_here}/posix/LookCalls.cpp
  ${_here}/posix/ShellCalls.cpp
  ${_here}/posix/TemplateCalls.cpp
  ${_here}/posix/Terminal.cpp
  ${_here}/posix/ZULThreads.cpp
  ${_here}/dialoghost/Controls.cpp
  ${_here}/dialoghost/MessageLoop.cpp
  ${_here}/dialoghost/TemplateReader.cpp
  ${_here}/dialoghost/ThreadCalls.cpp
  ${_here}/dialoghost/WaitableThreads.cpp
  ${_here}/dialoghost/WindowCalls.cpp
  ${_here}/dialoghost/WindowMessages.cpp
  ${_here}/atspi/AccessibleEvents.cpp
  ${_here}/atspi/Accessibility.cpp
  ${_here}/atspi/AccessibleTree.cpp
  ${_here}/atspi/BusConnection.cpp
  ${_here}/atspi/DBusWire.cpp
  ${_here}/paint/FontApi.cpp
  ${_here}/paint/Painter.cpp
  ${_here}/paint/PixelCanvas.cpp
  ${_here}/paint/SystemFace.cpp
  ${_here}/linux/ResolveStream.cpp
  ${_here}/linux/StreamSocket.cpp
  ${_here}/x11/CoreFont.cpp
  ${_here}/x11/DesktopDpi.cpp
  ${_here}/x11/DisplayName.cpp
  ${_here}/x11/PixelFormat.cpp
  ${_here}/x11/ServerSetup.cpp
  ${_here}/x11/X11Window.cpp
  ${_here}/x11/XConnection.cpp
  ${_here}/x11/XcbApi.cpp
  ${_here}/x11/Xauthority.cpp
  ${_here}/wayland/CompositorSocket.cpp
  ${_here}/wayland/Keymap.cpp
  ${_here}/wayland/Protocols.cpp
  ${_here}/wayland/WaylandApi.cpp
  ${_here}/wayland/WaylandWindow.cpp)
find_package(Threads REQUIRED)
target_link_libraries(kovsys_objects PUBLIC Threads::Threads)

# What the dialog host draws with, linked beside the objects: the library
# takes the desktop's window, the X11 tests the X11 window, the tests that
# read the host's model none.
add_library(kovsys_windows_x11 OBJECT ${_here}/compose/DialogHostOnX11.cpp)
add_library(kovsys_windows_none OBJECT ${_here}/compose/DialogHostAlone.cpp)
# The library's own: Wayland where a compositor is named, else X11.
add_library(kovsys_windows_desktop OBJECT ${_here}/compose/DialogHostOnDesktop.cpp)
foreach(_compose kovsys_windows_x11 kovsys_windows_none kovsys_windows_desktop)
  target_link_libraries(${_compose} PUBLIC kovsys_objects)
  kovsys_library_settings(${_compose})
endforeach()

# Only the exports are seen, and nothing is left undefined. The library is
# never unloaded: a worker a Delete gave up on may still run its code after
# the host's dlclose.
set(_map ${PROJECT_BINARY_DIR}/exports.map)
target_link_options(KOVSysProgressHandler PRIVATE -Wl,--version-script=${_map} -Wl,--no-undefined -Wl,-z,nodelete)
set_property(TARGET KOVSysProgressHandler APPEND PROPERTY LINK_DEPENDS ${_map})
if(KOVSYS_STATIC_RUNTIME)
  # A host that loads an older libstdc++ of its own must not get ours.
  target_link_options(KOVSysProgressHandler PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL)
endif()
