# SPDX-License-Identifier: MIT
# The demo host's command line: what it answers, and that a reader that goes
# away doesn't end it through SIGPIPE.
#   cmake -DDEMO=<program> [-DEMULATOR=<runner>] -P demo_cli.cmake

function(expect what code want_code stream want)
  if(NOT code STREQUAL want_code)
    message(SEND_ERROR "${what}: exit ${code}, expected ${want_code}")
  elseif(NOT stream MATCHES "${want}")
    message(SEND_ERROR "${what}: no match for '${want}' in:\n${stream}")
  endif()
endfunction()

function(demo what want_code which want)
  execute_process(COMMAND ${EMULATOR} ${DEMO} ${ARGN}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(which STREQUAL "stdout")
    expect("${what}" "${code}" ${want_code} "${out}" "${want}")
  else()
    expect("${what}" "${code}" ${want_code} "${err}" "${want}")
  endif()
endfunction()

demo("--help" 0 stdout "^usage: .*--total N.*--help" --help)
demo("a total that isn't a number" 2 stderr "--total takes a whole number from 0 to 2147483647, not 'abc'"
     --total abc)
demo("a negative delay" 2 stderr "--delay takes a whole number from 0 to 60000, not '-5'" --delay -5)
demo("a number with trailing letters" 2 stderr "--total takes a whole number" --total 12x)
demo("a total too large" 2 stderr "--total takes a whole number" --total 2147483648)
demo("an option without its value" 2 stderr "--delay needs a value" --delay)
demo("an unknown option" 2 stderr "unknown option '--colour'" --colour)
# Long enough for the worker's first pass on a busy machine: a handler deleted
# before it prints nothing at all.
demo("a short run" 0 stdout "100 % \\[=+\\] \\(3/3\\)" --total 3 --delay 300 --title run)

# The window without a display says so and fails; the library itself would
# run the job unseen (Linux: no DISPLAY, or an empty one).
if(NOT EMULATOR)
  foreach(display UNSET EMPTY)
    if(display STREQUAL "UNSET")
      set(env_args --unset=DISPLAY)
    else()
      set(env_args DISPLAY=)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_args} ${DEMO} --dialog --total 2
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    expect("--dialog with DISPLAY ${display}" "${code}" 1 "${err}" "no display for the progress window")
    expect("--dialog with DISPLAY ${display}: stdout" "${code}" 1 "${out}" "^$")
  endforeach()
endif()

# The reader takes 100 bytes and leaves, or none at all (POSIX pipes only).
if(NOT EMULATOR)
  foreach(bytes 100 0)
    execute_process(COMMAND ${DEMO} --total 40 --delay 5
                    COMMAND head -c ${bytes}
                    RESULTS_VARIABLE codes OUTPUT_QUIET ERROR_VARIABLE err)
    list(GET codes 0 code)
    expect("the reader leaves after ${bytes} bytes" "${code}" 0 "" "")
  endforeach()
endif()
