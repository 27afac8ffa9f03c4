# SPDX-License-Identifier: MIT
# The demo in a 40-column tmux pane, read back with capture-pane: the bar
# stays on one row that ends before the last column.
#   cmake -DTMUX=<tmux> -DDEMO=<program> -DWORK_DIR=<dir> -P tmux_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(tmux ${TMUX} -S ${WORK_DIR}/socket -f /dev/null)
set(ENV{TERM} xterm)
execute_process(COMMAND ${tmux} new-session -d -s check -x 40 -y 12
                        "'${DEMO}' --total 100 --delay 10 --title 'tmux check'; echo \"exit $?\"; sleep 60"
                RESULT_VARIABLE started)
if(NOT started EQUAL 0)
  message(FATAL_ERROR "tmux did not start: ${started}")
endif()

set(screen "")
foreach(attempt RANGE 600)
  execute_process(COMMAND ${tmux} capture-pane -p -t check OUTPUT_VARIABLE screen)
  if(screen MATCHES "exit [0-9]+")
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
# Only the server on this test's own socket.
execute_process(COMMAND ${tmux} kill-server OUTPUT_QUIET ERROR_QUIET)

string(REPLACE "\n" ";" rows "${screen}")
list(LENGTH rows count)
if(count LESS 3)
  message(FATAL_ERROR "too few rows:\n${screen}")
endif()
list(GET rows 0 title)
list(GET rows 1 bar)
list(GET rows 2 status)
string(LENGTH "${bar}" width)
if(NOT title STREQUAL "tmux check" OR NOT bar MATCHES "^100 % \\[=+\\] \\(100/100\\) *$" OR width GREATER 39
   OR NOT status STREQUAL "exit 0")
  message(FATAL_ERROR "the pane should hold the title, one bar row under 40 columns and the exit status:\n${screen}")
endif()
