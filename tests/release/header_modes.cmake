# SPDX-License-Identifier: MIT
# The C++ header under -fno-exceptions, or as C++14 and older, stops with one
# message that names the C header, not with errors from deep inside; the
# same file builds as C++17 with exceptions, so the failure is the header's own.
#   cmake -DCXX=<compiler> -DINCLUDE_DIR=<include> -DWORK_DIR=<scratch> -P header_modes.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(source "${WORK_DIR}/uses_wrapper.cpp")
file(WRITE "${source}" "#include <KOVSysProgressHandler.hpp>\nint main() { return 0; }\n")

# mode: standard, exceptions on or off, and the message expected ("" for a
# clean build; "." stands for the message's semicolon). Each refusal is the header's #error alone: nothing else of
# it is compiled after it.
set(modes
  "c++17|on|"
  "c++17|off|needs exceptions. with -fno-exceptions use the C header KOVSysProgressHandler\\.h"
  "c++14|on|needs C\\+\\+17 or later. from older C\\+\\+ use KOVSysProgressHandler\\.h"
  "c++11|on|needs C\\+\\+17 or later"
  "c++98|on|needs C\\+\\+17 or later"
  "c++14|off|needs C\\+\\+17 or later")
foreach(mode IN LISTS modes)
  string(REPLACE "|" ";" mode "${mode}")
  list(GET mode 0 standard)
  list(GET mode 1 exceptions)
  list(LENGTH mode parts)
  set(want "")
  if(parts GREATER 2)
    list(GET mode 2 want)
  endif()
  set(what "-std=${standard}, exceptions ${exceptions}")
  set(flags -std=${standard} -Wall -Wextra -Werror -fsyntax-only)
  if(exceptions STREQUAL "off")
    list(APPEND flags -fno-exceptions)
  endif()
  execute_process(COMMAND ${CXX} ${flags} -I "${INCLUDE_DIR}" "${source}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(want STREQUAL "")
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "${what}: the C++ header fails to build:\n${err}")
    endif()
    continue()
  endif()
  if(code EQUAL 0)
    message(FATAL_ERROR "${what}: the C++ header builds; it should refuse")
  endif()
  if(NOT err MATCHES "${want}")
    message(FATAL_ERROR "${what}: no clear message:\n${err}")
  endif()
  string(REGEX MATCHALL "error:" errors "${err}")
  list(LENGTH errors count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${what}: ${count} errors, expected the #error only:\n${err}")
  endif()
endforeach()
message(STATUS "the C++ header: builds as C++17 with exceptions; one clear #error for older C++ or without them")
