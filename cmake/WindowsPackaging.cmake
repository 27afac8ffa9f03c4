# SPDX-License-Identifier: MIT
# What the Windows DLL ships with beyond mingw's build: an import library in
# MSVC's format, and (KOVSYS_SEPARATE_DEBUG_INFO) its debug information in a
# file of its own beside a stripped DLL.
if(NOT WIN32)
  return()
endif()

# KOVSysProgressHandler.lib beside KOVSysProgressHandler.dll.a, from the same
# .def: MSVC's link.exe and lld-link take it as any system import library.
find_program(KOVSYS_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 x86_64-w64-mingw32-dlltool dlltool
             DOC "dlltool that writes the MSVC import library")
if(NOT KOVSYS_DLLTOOL)
  message(FATAL_ERROR "No dlltool for the MSVC import library: install llvm (llvm-dlltool) or binutils-mingw-w64")
endif()
set(_kovsys_msvc_implib $<TARGET_LINKER_FILE_DIR:KOVSysProgressHandler>/KOVSysProgressHandler.lib)
add_custom_command(TARGET KOVSysProgressHandler POST_BUILD
  COMMAND ${KOVSYS_DLLTOOL} -m i386:x86-64 -d ${PROJECT_SOURCE_DIR}/src/KOVSysProgressHandler.def
          -l ${_kovsys_msvc_implib}
  VERBATIM)

if(KOVSYS_SEPARATE_DEBUG_INFO)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "KOVSYS_SEPARATE_DEBUG_INFO needs objcopy for PE files (CMAKE_OBJCOPY)")
  endif()
  target_compile_options(kovsys_objects PRIVATE -g)
  # The DLL keeps a .gnu_debuglink (the debug file's name and checksum), so
  # a debugger finds the file beside it.
  set(_kovsys_dll $<TARGET_FILE:KOVSysProgressHandler>)
  add_custom_command(TARGET KOVSysProgressHandler POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_kovsys_dll} ${_kovsys_dll}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${_kovsys_dll}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${_kovsys_dll}.debug ${_kovsys_dll}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:KOVSysProgressHandler>
    VERBATIM)
endif()

if(NOT KOVSYS_INSTALL)
  return()
endif()
include(GNUInstallDirs)
install(FILES ${_kovsys_msvc_implib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(KOVSYS_SEPARATE_DEBUG_INFO)
  install(FILES $<TARGET_FILE:KOVSysProgressHandler>.debug DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT Debug)
endif()
