# SPDX-License-Identifier: MIT
# A release package as a user gets it: made by cpack (or given), unpacked
# into an empty folder, and that tree alone serves a C and a C++ consumer,
# through find_package and through pkg-config.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DKIND=elf|pe [-DVERSION=<x.y.z>]
#         -DSOURCE_DIR=<source tree> [-DCPACK=<cpack>] [-DPACKAGE_DIR=<made packages>]
#         [-DDEBUG_ZIP=ON] [-DTOOLCHAIN=...] [-DEMULATOR=...] [-DCC=...] [-DCXX=...]
#         [-DOBJDUMP=...] [-DGENERATOR=...] [-DMAKE_PROGRAM=...] -P package.cmake
cmake_minimum_required(VERSION 3.25)
set(name KOVSysProgressHandler)
include(${CMAKE_CURRENT_LIST_DIR}/../support/HostChecks.cmake)
if(NOT VERSION)
  file(STRINGS "${SOURCE_DIR}/include/${name}.h" lines REGEX "^#define KOVSYS_VERSION_(MAJOR|MINOR|PATCH) ")
  string(REGEX REPLACE "[^;]*_(MAJOR|MINOR|PATCH) +([0-9]+)[^;]*" "\\2" numbers "${lines}")
  string(REPLACE ";" "." VERSION "${numbers}")
endif()

if(KIND STREQUAL "pe")
  set(system win64)
  set(ext zip)
else()
  set(system Linux-x86_64)
  set(ext tar.gz)
endif()
set(stem ${name}-${VERSION}-${system})

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(NOT PACKAGE_DIR)
  set(PACKAGE_DIR "${WORK_DIR}/made")
  run_checked(WHAT "cpack" COMMAND ${CPACK} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${PACKAGE_DIR}")
endif()

# The archives and nothing else (cpack's own folder aside).
set(expected ${stem}.${ext})
if(DEBUG_ZIP)
  list(APPEND expected ${stem}-debug.zip)
endif()
file(GLOB made LIST_DIRECTORIES false RELATIVE "${PACKAGE_DIR}" "${PACKAGE_DIR}/*.zip" "${PACKAGE_DIR}/*.tar.gz")
list(SORT made)
list(SORT expected)
if(NOT made STREQUAL expected)
  message(FATAL_ERROR "cpack made [${made}], expected [${expected}]")
endif()

function(unpack archive into)
  file(MAKE_DIRECTORY "${into}")
  run_checked(WHAT "unpacking ${archive}" COMMAND ${CMAKE_COMMAND} -E chdir "${into}"
                                                   ${CMAKE_COMMAND} -E tar xf "${archive}")
endfunction()

set(cmake_dir lib/cmake/${name})
set(tree
  include/${name}.h include/${name}.hpp
  ${cmake_dir}/${name}Config.cmake ${cmake_dir}/${name}ConfigVersion.cmake
  ${cmake_dir}/${name}Targets.cmake ${cmake_dir}/${name}Targets-<config>.cmake
  lib/pkgconfig/${name}.pc)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
shipped_docs("${SOURCE_DIR}" doc_files)
set(packed_docs ${doc_files})
if(KIND STREQUAL "pe")
  list(APPEND tree bin/${name}.dll lib/${name}.dll.a lib/${name}.lib ${packed_docs})
else()
  list(TRANSFORM packed_docs PREPEND share/doc/${name}/)
  list(APPEND tree lib/lib${name}.so lib/lib${name}.so.${major} lib/lib${name}.so.${VERSION} ${packed_docs})
endif()

set(unpacked "${WORK_DIR}/unpacked")
unpack("${PACKAGE_DIR}/${stem}.${ext}" "${unpacked}")
file(GLOB top RELATIVE "${unpacked}" "${unpacked}/*")
if(NOT top STREQUAL stem)
  message(FATAL_ERROR "the archive holds [${top}], expected the one folder ${stem}")
endif()
set(prefix "${unpacked}/${stem}")
check_tree("${prefix}" ${tree})
if(KIND STREQUAL "elf")
  foreach(link lib${name}.so lib${name}.so.${major})
    if(NOT IS_SYMLINK "${prefix}/lib/${link}")
      message(FATAL_ERROR "${link} is no symbolic link in the archive")
    endif()
  endforeach()
endif()
if(KIND STREQUAL "pe")
  set(docs "${prefix}")
else()
  set(docs "${prefix}/share/doc/${name}")
endif()
foreach(file IN LISTS doc_files)
  file(SHA256 "${docs}/${file}" packed)
  file(SHA256 "${SOURCE_DIR}/${file}" source)
  if(NOT packed STREQUAL source)
    message(FATAL_ERROR "the packed ${file} is not the source tree's")
  endif()
endforeach()
check_doc_links("${docs}")

# The consumers of tests/consumer, against the unpacked tree only.
run_consumers("${stem}.${ext}" "${WORK_DIR}" -DKIND=${KIND} -DPREFIX=${prefix} -DBUILD_DIR=${BUILD_DIR}
              -DSOURCE_DIR=${SOURCE_DIR} -DVERSION=${VERSION} -DLIBDIR=lib)

file(SIZE "${PACKAGE_DIR}/${stem}.${ext}" size)
set(sizes "${stem}.${ext}: ${size} bytes")
if(DEBUG_ZIP)
  # The debug file alone, in the same folder: unpacked over the main zip it
  # lands beside the DLL, where a debugger looks.
  set(debug_unpacked "${WORK_DIR}/debug")
  unpack("${PACKAGE_DIR}/${stem}-debug.zip" "${debug_unpacked}")
  check_tree("${debug_unpacked}" ${stem}/bin/${name}.dll.debug)
  check_dump(${OBJDUMP} -h "${debug_unpacked}/${stem}/bin/${name}.dll.debug" MATCHES "\\.debug_info"
             ERROR "the debug zip's file has no .debug_info")
  check_dump(${OBJDUMP} -h "${prefix}/bin/${name}.dll" LACKS "\\.debug_" ERROR "the zip's DLL is not stripped")
  file(SIZE "${PACKAGE_DIR}/${stem}-debug.zip" debug_size)
  string(APPEND sizes ", ${stem}-debug.zip: ${debug_size} bytes")
endif()
message(STATUS "${sizes}; the unpacked tree serves the CMake and pkg-config consumers")
