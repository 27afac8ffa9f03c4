# SPDX-License-Identifier: MIT
# Installs the built library and builds hosts against the installed tree, or
# builds them in a parent project that takes the library's sources.
#   cmake -DSTEP=install|cmake|pkgconfig|subdirectory|fetchcontent|cxx -DKIND=elf|pe
#         -DBUILD_DIR=<main build> -DPREFIX=<install prefix> -DWORK_DIR=<scratch>
#         -DVERSION=<x.y.z> [-DSOURCE_DIR=<source tree>]
#         [-DLIBDIR=lib] [-DTOOLCHAIN=<file>] [-DEMULATOR=<runner>] [-DOBJDUMP=<tool>]
#         [-DGENERATOR=<name>] [-DMAKE_PROGRAM=<tool>] [-DCC=<compiler>] [-DCXX=<compiler>]
#         -P run.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT LIBDIR)
  set(LIBDIR lib)
endif()
string(REGEX MATCH "^[0-9]+" MAJOR "${VERSION}")
set(name KOVSysProgressHandler)
set(cmake_dir ${LIBDIR}/cmake/${name})

include(${CMAKE_CURRENT_LIST_DIR}/../support/HostChecks.cmake)

function(check_host_output out)
  check_output("${out}" "Consumer" 4 "consumer: ok")
endfunction()

# The consumer project in the given mode, configured, built and its two
# hosts' tests run.
function(build_and_run_hosts mode)
  set(args -DKOVSYS_CONSUME=${mode} ${ARGN})
  if(TOOLCHAIN)
    list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
  endif()
  build_and_test("the ${mode} consumer" "${CMAKE_CURRENT_LIST_DIR}" "${WORK_DIR}" ${args})
  if(mode STREQUAL "package")
    set(host_bin "${WORK_DIR}" PARENT_SCOPE)
  else()
    set(host_bin "${WORK_DIR}/out" PARENT_SCOPE)
  endif()
endfunction()

# How a consumer finds the installed package. A cross toolchain searches
# packages inside its own root only; the package's folder is named directly.
if(TOOLCHAIN)
  set(find_package_args "-D${name}_DIR=${PREFIX}/${cmake_dir}")
else()
  set(find_package_args "-DCMAKE_PREFIX_PATH=${PREFIX}")
endif()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run_checked(WHAT "cmake --install"
    COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")

  # Exactly this tree: nothing missing, nothing of the build's insides.
  set(expected
    include/${name}.h
    include/${name}.hpp
    ${cmake_dir}/${name}Config.cmake
    ${cmake_dir}/${name}ConfigVersion.cmake
    ${cmake_dir}/${name}Targets.cmake
    ${cmake_dir}/${name}Targets-<config>.cmake
    ${LIBDIR}/pkgconfig/${name}.pc)
  shipped_docs("${SOURCE_DIR}" docs)
  if(KIND STREQUAL "pe")
    set(doc_dir "${PREFIX}")
    list(APPEND expected bin/${name}.dll ${LIBDIR}/${name}.dll.a ${LIBDIR}/${name}.lib ${docs})
  else()
    set(doc_dir "${PREFIX}/share/doc/${name}")
    list(TRANSFORM docs PREPEND share/doc/${name}/)
    list(APPEND expected
      ${LIBDIR}/lib${name}.so
      ${LIBDIR}/lib${name}.so.${MAJOR}
      ${LIBDIR}/lib${name}.so.${VERSION}
      ${docs})
  endif()
  check_tree("${PREFIX}" ${expected})
  check_doc_links("${doc_dir}")

  if(KIND STREQUAL "elf")
    # libX.so -> libX.so.1 -> libX.so.1.0.0, and the SONAME is libX.so.1.
    set(lib "${PREFIX}/${LIBDIR}/lib${name}.so")
    foreach(link_target "so;so.${MAJOR}" "so.${MAJOR};so.${VERSION}")
      list(GET link_target 0 from)
      list(GET link_target 1 to)
      if(NOT IS_SYMLINK "${PREFIX}/${LIBDIR}/lib${name}.${from}")
        message(FATAL_ERROR "lib${name}.${from} is no symbolic link")
      endif()
      file(READ_SYMLINK "${PREFIX}/${LIBDIR}/lib${name}.${from}" points)
      if(NOT points STREQUAL "lib${name}.${to}")
        message(FATAL_ERROR "lib${name}.${from} points to ${points}, expected lib${name}.${to}")
      endif()
    endforeach()
    if(IS_SYMLINK "${lib}.${VERSION}")
      message(FATAL_ERROR "lib${name}.so.${VERSION} should be the file itself")
    endif()
    check_dump(${OBJDUMP} -p "${lib}.${VERSION}" MATCHES "SONAME +lib${name}\\.so\\.${MAJOR}\n"
               ERROR "SONAME is not lib${name}.so.${MAJOR}")
  endif()
  message(STATUS "installed into ${PREFIX}")

elseif(STEP STREQUAL "cmake")
  file(REMOVE_RECURSE "${WORK_DIR}")
  build_and_run_hosts(package -DKOVSYS_EXPECT_VERSION=${VERSION} "-DKOVSYS_EXPECT_PREFIX=${PREFIX}"
                      ${find_package_args})
  if(KIND STREQUAL "pe")
    foreach(host kovsys_consumer kovsys_consumer_cxx)
      check_imports_library(${OBJDUMP} "${WORK_DIR}/${host}.exe")
    endforeach()
    file(SHA256 "${WORK_DIR}/${name}.dll" copied)
    file(SHA256 "${PREFIX}/bin/${name}.dll" installed)
    if(NOT copied STREQUAL installed)
      message(FATAL_ERROR "the DLL beside the consumer is not the installed one")
    endif()
  endif()
  message(STATUS "CMake consumer: ok")

elseif(STEP STREQUAL "subdirectory" OR STEP STREQUAL "fetchcontent")
  file(REMOVE_RECURSE "${WORK_DIR}")
  build_and_run_hosts(${STEP} "-DKOVSYS_SOURCE_DIR=${SOURCE_DIR}")
  # Built where the parent puts its binaries, not in a layout of its own.
  if(KIND STREQUAL "pe")
    set(library "${host_bin}/${name}.dll")
  else()
    set(library "${host_bin}/lib${name}.so.${VERSION}")
  endif()
  if(NOT EXISTS "${library}")
    message(FATAL_ERROR "the library is not in the parent's output folder: no ${library}")
  endif()
  message(STATUS "${STEP} consumer: ok")

elseif(STEP STREQUAL "pkgconfig")
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  run_checked(WHAT "pkg-config" OUTPUT flags
    COMMAND pkg-config --cflags --libs ${name})
  string(STRIP "${flags}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_checked(WHAT "pkg-config --modversion" OUTPUT modversion COMMAND pkg-config --modversion ${name})
  string(STRIP "${modversion}" modversion)
  if(NOT modversion STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config reports version ${modversion}, expected ${VERSION}")
  endif()
  # A MinGW program finds the DLL beside it; it takes its own runtime in.
  set(exe "")
  set(link_flags "")
  if(KIND STREQUAL "pe")
    set(exe ".exe")
    set(link_flags -static)
    file(COPY "${PREFIX}/bin/${name}.dll" DESTINATION "${WORK_DIR}")
  endif()
  set(host "${WORK_DIR}/kovsys_pkgconfig_host${exe}")
  run_checked(WHAT "compiling with pkg-config's flags"
    COMMAND ${CC} "${CMAKE_CURRENT_LIST_DIR}/host.c" ${flags} ${link_flags} -o "${host}")
  set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
  run_checked(WHAT "running the pkg-config host" OUTPUT out COMMAND ${EMULATOR} "${host}")
  check_host_output("${out}")
  # The C++ header from the same flags.
  set(host "${WORK_DIR}/kovsys_pkgconfig_track${exe}")
  run_checked(WHAT "compiling the C++ example with pkg-config's flags"
    COMMAND ${CXX} -std=c++17 "${SOURCE_DIR}/examples/track.cpp" ${flags} ${link_flags} -o "${host}")
  # Into a pipe the C++ bars are silent; on a terminal they show.
  run_checked(WHAT "running the C++ example" OUTPUT out COMMAND ${EMULATOR} "${host}")
  if(NOT out STREQUAL "track: done\n")
    message(FATAL_ERROR "the C++ example into a pipe should print its last line alone, printed:\n${out}")
  endif()
  if(KIND STREQUAL "elf")
    # script(1) gives it a pseudo-terminal; TERM=dumb keeps the terminal's
    # progress sequence out of the text.
    find_program(script NAMES script REQUIRED)
    run_checked(WHAT "running the C++ example on a terminal" OUTPUT out
      COMMAND ${CMAKE_COMMAND} -E env TERM=dumb ${script} -qec "${host}" /dev/null)
    string(REPLACE "\r\n" "\n" out "${out}")
    check_output("${out}" "Copying files" 4 "track: done")
    check_output("${out}" "Checking" 3 "track: done")
  endif()
  message(STATUS "pkg-config host (${flags}): ok")

elseif(STEP STREQUAL "cxx")
  # The C++ header's test programs, built against the installed package.
  file(REMOVE_RECURSE "${WORK_DIR}")
  set(args ${find_package_args})
  if(TOOLCHAIN)
    list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
  endif()
  build_and_test("the C++ tests" "${CMAKE_CURRENT_LIST_DIR}/cxx" "${WORK_DIR}" ${args})
else()
  message(FATAL_ERROR "STEP must be install, cmake, pkgconfig, subdirectory, fetchcontent or cxx")
endif()
