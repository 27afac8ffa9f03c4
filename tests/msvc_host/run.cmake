# Builds the MSVC-ABI host against an installed tree and runs it.
#   cmake -DSTEP=plain|cmake -DPREFIX=<install prefix> -DWORK_DIR=<scratch>
#         -DCLANG=<clang> -DLLD_LINK=<lld-link> -DDLLTOOL=<llvm-dlltool> -DEMULATOR=<runner>
#         -DOBJDUMP=<objdump> [-DGENERATOR=<name>] [-DMAKE_PROGRAM=<tool>] -P run.cmake
# plain: clang and lld-link on the command line, as an MSVC user runs cl and link.
# cmake: a CMake project that finds the installed package.
cmake_minimum_required(VERSION 3.25)
set(name KOVSysProgressHandler)
set(source "${CMAKE_CURRENT_LIST_DIR}")

function(run_checked what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${what} failed (${rc}):\n${command}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(STEP STREQUAL "plain")
  foreach(dll kernel32 user32)
    run_checked("llvm-dlltool ${dll}" ${DLLTOOL} -m i386:x86-64 -d "${source}/${dll}.def" -l "${WORK_DIR}/${dll}.lib")
  endforeach()
  run_checked("compiling the host" ${CLANG} --target=x86_64-pc-windows-msvc -ffreestanding -nostdlib
    -fno-stack-protector -Wall -Wextra -Werror "-I${PREFIX}/include" -c "${source}/host.c" -o "${WORK_DIR}/host.obj")
  run_checked("linking the host" ${LLD_LINK} /nologo /subsystem:console /entry:mainCRTStartup /nodefaultlib
    "/out:${WORK_DIR}/kovsys_msvc_host.exe" "${WORK_DIR}/host.obj" "${PREFIX}/lib/${name}.lib"
    "${WORK_DIR}/kernel32.lib" "${WORK_DIR}/user32.lib")
  file(COPY "${PREFIX}/bin/${name}.dll" DESTINATION "${WORK_DIR}")
  set(host "${WORK_DIR}/kovsys_msvc_host.exe")
elseif(STEP STREQUAL "cmake")
  set(args -S "${source}" -B "${WORK_DIR}" "-DCMAKE_TOOLCHAIN_FILE=${source}/msvc-abi.cmake"
           "-D${name}_DIR=${PREFIX}/lib/cmake/${name}" "-DDLLTOOL=${DLLTOOL}")
  if(GENERATOR)
    list(APPEND args -G "${GENERATOR}")
  endif()
  if(MAKE_PROGRAM)
    list(APPEND args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  run_checked("configuring the MSVC-ABI project" ${CMAKE_COMMAND} ${args})
  run_checked("building the MSVC-ABI project" ${CMAKE_COMMAND} --build "${WORK_DIR}")
  set(host "${WORK_DIR}/kovsys_msvc_host.exe")
else()
  message(FATAL_ERROR "STEP must be plain or cmake")
endif()

# Linked by lld-link for the MSVC ABI, against the DLL by name.
run_checked("objdump -p" ${OBJDUMP} -p "${host}")
if(NOT out MATCHES "DLL Name: ${name}\\.dll")
  message(FATAL_ERROR "the host does not import ${name}.dll")
endif()

run_checked("running the host" ${EMULATOR} "${host}")
string(REPEAT "=" 51 full)
foreach(expected "MSVC host\n" "100 % [${full}] (3/3)\n" "msvc host: ok\n")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    string(REPLACE "\r" "\\r" shown "${out}")
    message(FATAL_ERROR "host output lacks \"${expected}\":\n${shown}")
  endif()
endforeach()
message(STATUS "MSVC-ABI host (${STEP}): ok")
