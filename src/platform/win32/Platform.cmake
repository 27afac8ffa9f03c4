# SPDX-License-Identifier: MIT
# The library on Windows: user32 and comctl32 are the window system, and the
# runtime goes inside the DLL, so it needs only system DLLs.
set(_here ${CMAKE_CURRENT_LIST_DIR})
target_sources(kovsys_objects PRIVATE
  ${_here}/ConnectionCut.cpp
  ${_here}/ConsoleCalls.cpp
  ${_here}/ConsoleOutput.cpp
  ${_here}/Environment.cpp
  ${_here}/LookCalls.cpp
  ${_here}/ShellCalls.cpp
  ${_here}/TemplateCalls.cpp
  ${_here}/Terminal.cpp
  ${_here}/ThreadCalls.cpp
  ${_here}/WakeEvent.cpp
  ${_here}/WindowCalls.cpp
  ${_here}/ZULThreads.cpp)
target_compile_definitions(kovsys_objects PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                 _WIN32_WINNT=0x0601)
target_link_libraries(kovsys_objects PUBLIC user32 comctl32)

# user32 is the window system here: nothing to compose.
add_library(kovsys_windows_none INTERFACE)
set(KOVSYS_WINDOWS kovsys_windows_none)

set_target_properties(KOVSysProgressHandler PROPERTIES PREFIX "" IMPORT_PREFIX "")
target_sources(KOVSysProgressHandler PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../KOVSysProgressHandler.def)
target_link_options(KOVSysProgressHandler PRIVATE -static -static-libgcc -static-libstdc++)
