# SPDX-License-Identifier: MIT
# The release DLL as installed: stripped, small, its debug information in
# KOVSysProgressHandler.dll.debug beside it and linked by .gnu_debuglink,
# and still working (the MSVC-ABI host runs against the installed tree).
#   scripts/with-wine cmake -DBUILD_DIR=build/windows-release -P tests/release/release_dll.cmake
cmake_minimum_required(VERSION 3.25)
set(name KOVSysProgressHandler)
set(limit 153600)  # 150 KiB
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE BASE_DIR "${root}")
set(prefix "${BUILD_DIR}/dist")

find_program(OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(OBJCOPY NAMES x86_64-w64-mingw32-objcopy REQUIRED)
find_program(PYTHON NAMES python3 REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/../support/HostChecks.cmake)

file(REMOVE_RECURSE "${prefix}")
run_checked(WHAT "cmake --install" COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
set(dll "${prefix}/bin/${name}.dll")
set(debug "${prefix}/bin/${name}.dll.debug")
foreach(file "${dll}" "${debug}" "${prefix}/lib/${name}.lib" "${prefix}/lib/${name}.dll.a")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(SHA256 "${dll}" installed)
file(SHA256 "${BUILD_DIR}/bin/${name}.dll" built)
if(NOT installed STREQUAL built)
  message(FATAL_ERROR "the installed DLL is not the one built")
endif()

file(SIZE "${dll}" size)
file(SIZE "${debug}" debug_size)
if(size GREATER limit)
  message(FATAL_ERROR "the release DLL is ${size} bytes, more than ${limit}")
endif()

# Stripped: no debug sections and no symbol table; the debug file has both.
check_dump(${OBJDUMP} -h "${dll}" LACKS "\\.debug_" ERROR "the release DLL still carries debug sections")
check_dump(${OBJDUMP} -h "${dll}" MATCHES "\\.gnu_debuglink" ERROR "the release DLL has no .gnu_debuglink")
check_dump(${OBJDUMP} -t "${dll}" LACKS "\\[ *[0-9]+\\]" ERROR "the release DLL still has a symbol table")
check_dump(${OBJDUMP} -h "${debug}" MATCHES "\\.debug_info" ERROR "${name}.dll.debug has no .debug_info")

# The link names the file beside the DLL, with the CRC-32 of its contents.
run_checked(WHAT "reading .gnu_debuglink" COMMAND ${OBJCOPY} --dump-section ".gnu_debuglink=${BUILD_DIR}/debuglink.bin" "${dll}")
run_checked(WHAT "checking .gnu_debuglink" COMMAND ${PYTHON} -c [=[
import sys, zlib
link = open(sys.argv[1], "rb").read()
name, rest = link.split(b"\0", 1)
crc = int.from_bytes(link[-4:], "little")
actual = zlib.crc32(open(sys.argv[2], "rb").read())
if name.decode() != sys.argv[3] or crc != actual:
    sys.exit(f".gnu_debuglink names {name!r} with CRC {crc:08x}, the file beside it has CRC {actual:08x}")
]=] "${BUILD_DIR}/debuglink.bin" "${debug}" "${name}.dll.debug")

# And it still works, from a host of another ABI than its own.
find_program(CLANG NAMES clang clang-14 REQUIRED)
find_program(LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
run_checked(WHAT "the MSVC-ABI host against the release DLL" COMMAND ${CMAKE_COMMAND} -DSTEP=plain "-DPREFIX=${prefix}"
  "-DWORK_DIR=${BUILD_DIR}/msvc-host" "-DCLANG=${CLANG}" "-DLLD_LINK=${LLD_LINK}" "-DDLLTOOL=${DLLTOOL}"
  "-DOBJDUMP=${OBJDUMP}" "-DEMULATOR=${root}/scripts/wine-run" -P "${CMAKE_CURRENT_LIST_DIR}/../msvc_host/run.cmake")

message(STATUS "release DLL: ${size} bytes (limit ${limit}), debug information ${debug_size} bytes beside it")
