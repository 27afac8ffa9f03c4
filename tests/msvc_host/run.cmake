# SPDX-License-Identifier: MIT
# Builds the MSVC-ABI host against an installed tree and runs it.
#   cmake -DSTEP=plain|cmake -DPREFIX=<install prefix> -DWORK_DIR=<scratch>
#         -DCLANG=<clang> -DLLD_LINK=<lld-link> -DDLLTOOL=<llvm-dlltool> -DEMULATOR=<runner>
#         -DOBJDUMP=<objdump> [-DGENERATOR=<name>] [-DMAKE_PROGRAM=<tool>] -P run.cmake
# plain: clang and lld-link on the command line, as an MSVC user runs cl and link.
# cmake: a CMake project that finds the installed package.
cmake_minimum_required(VERSION 3.25)
set(name KOVSysProgressHandler)
set(source "${CMAKE_CURRENT_LIST_DIR}")

include(${CMAKE_CURRENT_LIST_DIR}/../support/HostChecks.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(STEP STREQUAL "plain")
  foreach(dll kernel32 user32)
    run_checked(WHAT "llvm-dlltool ${dll}" COMMAND ${DLLTOOL} -m i386:x86-64 -d "${source}/${dll}.def" -l "${WORK_DIR}/${dll}.lib")
  endforeach()
  run_checked(WHAT "compiling the host" COMMAND ${CLANG} --target=x86_64-pc-windows-msvc -ffreestanding -nostdlib
    -fno-stack-protector -Wall -Wextra -Werror "-I${PREFIX}/include" -c "${source}/host.c" -o "${WORK_DIR}/host.obj")
  run_checked(WHAT "linking the host" COMMAND ${LLD_LINK} /nologo /subsystem:console /entry:mainCRTStartup /nodefaultlib
    "/out:${WORK_DIR}/kovsys_msvc_host.exe" "${WORK_DIR}/host.obj" "${PREFIX}/lib/${name}.lib"
    "${WORK_DIR}/kernel32.lib" "${WORK_DIR}/user32.lib")
  file(COPY "${PREFIX}/bin/${name}.dll" DESTINATION "${WORK_DIR}")
  set(host "${WORK_DIR}/kovsys_msvc_host.exe")
elseif(STEP STREQUAL "cmake")
  configure_and_build("the MSVC-ABI project" "${WORK_DIR}" -S "${source}" -B "${WORK_DIR}"
    "-DCMAKE_TOOLCHAIN_FILE=${source}/msvc-abi.cmake" "-D${name}_DIR=${PREFIX}/lib/cmake/${name}"
    "-DDLLTOOL=${DLLTOOL}")
  set(host "${WORK_DIR}/kovsys_msvc_host.exe")
else()
  message(FATAL_ERROR "STEP must be plain or cmake")
endif()

# Linked by lld-link for the MSVC ABI, against the DLL by name.
check_imports_library(${OBJDUMP} "${host}")

run_checked(WHAT "running the host" OUTPUT out TIMEOUT ${KOVSYS_HOST_TIMEOUT} COMMAND ${EMULATOR} "${host}")
check_output("${out}" "MSVC host" 3 "msvc host: ok")
message(STATUS "MSVC-ABI host (${STEP}): ok")
