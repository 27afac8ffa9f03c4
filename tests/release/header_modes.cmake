# SPDX-License-Identifier: MIT
# The C++ header under -fno-exceptions stops with a message that names the C
# header, not with an error from deep inside; the same file builds with
# exceptions on, so the failure is the header's own.
#   cmake -DCXX=<compiler> -DINCLUDE_DIR=<include> -DWORK_DIR=<scratch> -P header_modes.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(source "${WORK_DIR}/uses_wrapper.cpp")
file(WRITE "${source}" "#include <KOVSysProgressHandler.hpp>\nint main() { return 0; }\n")

foreach(mode on off)
  set(flags -std=c++17 -Wall -Wextra -Werror -fsyntax-only)
  if(mode STREQUAL "off")
    list(APPEND flags -fno-exceptions)
  endif()
  execute_process(COMMAND ${CXX} ${flags} -I "${INCLUDE_DIR}" "${source}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(mode STREQUAL "on" AND NOT code EQUAL 0)
    message(FATAL_ERROR "the C++ header fails to build with exceptions:\n${err}")
  endif()
  if(mode STREQUAL "off")
    if(code EQUAL 0)
      message(FATAL_ERROR "the C++ header builds under -fno-exceptions; it should refuse")
    endif()
    if(NOT err MATCHES "needs exceptions; with -fno-exceptions use the C header KOVSysProgressHandler\\.h")
      message(FATAL_ERROR "-fno-exceptions gives no clear message:\n${err}")
    endif()
    # The #error alone: nothing else of the header is compiled after it.
    string(REGEX MATCHALL "error:" errors "${err}")
    list(LENGTH errors count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "-fno-exceptions gives ${count} errors, expected the #error only:\n${err}")
    endif()
  endif()
endforeach()
message(STATUS "the C++ header: builds with exceptions, refuses clearly without")
