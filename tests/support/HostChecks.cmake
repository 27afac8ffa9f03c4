# Helpers of the scripts that build hosts against the library and run them.

# A host normally ends within seconds; one that hangs is stopped here, so the
# failure shows what it printed rather than the test's own timeout.
set(KOVSYS_HOST_TIMEOUT 120)

# TIMEOUT: seconds until the command is stopped, as for a host.
function(run_checked)
  cmake_parse_arguments(ARG "" "OUTPUT;WHAT;TIMEOUT" "COMMAND" ${ARGN})
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  execute_process(COMMAND ${ARG_COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc ${timeout})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARG_WHAT} failed (${rc}):\n${ARG_COMMAND}\n${out}\n${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# Configures a project (-S, -B and the rest in ARGN) with the generator the
# calling build uses, and builds it.
function(configure_and_build what binary_dir)
  set(args ${ARGN})
  if(GENERATOR)
    list(APPEND args -G "${GENERATOR}")
  endif()
  if(MAKE_PROGRAM)
    list(APPEND args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  run_checked(WHAT "configuring ${what}" COMMAND ${CMAKE_COMMAND} ${args})
  run_checked(WHAT "building ${what}" COMMAND ${CMAKE_COMMAND} --build "${binary_dir}")
endfunction()

# The console bar must have run to its end, and the host must be satisfied.
function(check_output out title total verdict)
  string(REPEAT "=" 51 full)
  foreach(expected "${title}\n" "100 % [${full}] (${total}/${total})\n" "${verdict}\n")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      string(REPLACE "\r" "\\r" shown "${out}")
      message(FATAL_ERROR "host output lacks \"${expected}\":\n${shown}")
    endif()
  endforeach()
endfunction()
