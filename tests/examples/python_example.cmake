# SPDX-License-Identifier: MIT
# Runs examples/progress.py against the built library and checks its output.
#   cmake -DPYTHON=<python3> -DSCRIPT=<progress.py> -DLIBRARY=<.so> -P python_example.cmake
cmake_minimum_required(VERSION 3.25)

# A title outside ASCII and the Basic Multilingual Plane: it reaches the
# library as UTF-16 with a surrogate pair and comes back as UTF-8.
set(title "ctypes: Grüße 🚀")
set(total 30)
set(ENV{PYTHONUTF8} 1)
# Into a pipe the bar is silent unless asked for.
execute_process(
  COMMAND ${PYTHON} ${SCRIPT} --library ${LIBRARY} --total 3 --delay 2
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "progress.py: 3 items done\n")
  message(FATAL_ERROR "progress.py into a pipe should print its last line alone (${rc}):\n${out}\n${err}")
endif()
execute_process(
  COMMAND ${PYTHON} ${SCRIPT} --library ${LIBRARY} --total ${total} --delay 2 --title "${title}" --always
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\r" "\\r" shown "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "progress.py failed (${rc}):\n${shown}\n${err}")
endif()

string(REPEAT "=" 51 full)
string(FIND "${out}" "${title}\n" title_at)
string(FIND "${out}" "100 % [${full}] (${total}/${total})\n" bar_at)
string(FIND "${out}" "progress.py: ${total} items done\n" done_at)
if(NOT title_at EQUAL 0)
  message(FATAL_ERROR "the output does not start with the title line:\n${shown}")
endif()
if(bar_at EQUAL -1 OR done_at LESS bar_at)
  message(FATAL_ERROR "no complete bar before the script's last line:\n${shown}")
endif()
# Every frame shows the total the script passed.
string(REGEX MATCHALL " \\([0-9]+/" totals "${out}")
list(REMOVE_DUPLICATES totals)
if(NOT totals STREQUAL " (${total}/")
  message(FATAL_ERROR "frames with another total: ${totals}\n${shown}")
endif()
message(STATUS "progress.py: ok")
