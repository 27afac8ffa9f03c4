# SPDX-License-Identifier: MIT
# What the dialog host draws with, for KOVSYS_WINDOW_SYSTEM: the presenters'
# folders in the library's objects, and one composition per way of drawing,
# linked beside them. The library takes the chosen one (KOVSYS_WINDOWS);
# the tests take the others the choice holds: kovsys_windows_none (the
# host's model alone) always, kovsys_windows_x11 with X11, and
# kovsys_windows_desktop (Wayland where a compositor is named, else X11)
# with both.
set(_platform ${CMAKE_CURRENT_LIST_DIR}/..)
set(_compositions none)
if(KOVSYS_WINDOW_SYSTEM STREQUAL "x11" OR KOVSYS_WINDOW_SYSTEM STREQUAL "wayland+x11")
  # Both presenters paint on the library's pixels, answer screen readers,
  # and reach their server on a stream socket of their own.
  target_sources(kovsys_objects PRIVATE
    ${_platform}/paint/FontApi.cpp
    ${_platform}/paint/Painter.cpp
    ${_platform}/paint/PixelCanvas.cpp
    ${_platform}/paint/SystemFace.cpp
    ${_platform}/atspi/AccessibleEvents.cpp
    ${_platform}/atspi/AccessibleKeys.cpp
    ${_platform}/atspi/Accessibility.cpp
    ${_platform}/atspi/AccessibleTree.cpp
    ${_platform}/atspi/BusConnection.cpp
    ${_platform}/atspi/DBusWire.cpp
    ${_platform}/linux/ResolveStream.cpp
    ${_platform}/linux/StreamSocket.cpp
    ${_platform}/x11/CoreFont.cpp
    ${_platform}/x11/DesktopDpi.cpp
    ${_platform}/x11/DisplayName.cpp
    ${_platform}/x11/PixelFormat.cpp
    ${_platform}/x11/ServerSetup.cpp
    ${_platform}/x11/X11Window.cpp
    ${_platform}/x11/XConnection.cpp
    ${_platform}/x11/XcbApi.cpp
    ${_platform}/x11/Xauthority.cpp)
  list(APPEND _compositions x11)
endif()
if(KOVSYS_WINDOW_SYSTEM STREQUAL "wayland+x11")
  target_sources(kovsys_objects PRIVATE
    ${_platform}/wayland/CompositorSocket.cpp
    ${_platform}/wayland/Keymap.cpp
    ${_platform}/wayland/Protocols.cpp
    ${_platform}/wayland/WaylandApi.cpp
    ${_platform}/wayland/WaylandWindow.cpp)
  list(APPEND _compositions desktop)
endif()

set(_composition_none DialogHostAlone.cpp)
set(_composition_x11 DialogHostOnX11.cpp)
set(_composition_desktop DialogHostOnDesktop.cpp)
foreach(_compose IN LISTS _compositions)
  add_library(kovsys_windows_${_compose} OBJECT ${CMAKE_CURRENT_LIST_DIR}/${_composition_${_compose}})
  target_link_libraries(kovsys_windows_${_compose} PUBLIC kovsys_objects)
  kovsys_library_settings(kovsys_windows_${_compose})
endforeach()
list(GET _compositions -1 _chosen)
set(KOVSYS_WINDOWS kovsys_windows_${_chosen})
