# SPDX-License-Identifier: MIT
# The library on Linux: the seam's bodies (linux/ for what only Linux has,
# posix/ for what any POSIX system would take as it is), the dialog host
# standing in for user32, and the window systems KOVSYS_WINDOW_SYSTEM names
# (their libraries loaded at run time) to show its windows.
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
  ${_here}/dialoghost/WindowMessages.cpp)
find_package(Threads REQUIRED)
target_link_libraries(kovsys_objects PUBLIC Threads::Threads)

# The window system, once: compose/Compose.cmake.
include(${_here}/compose/Compose.cmake)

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
