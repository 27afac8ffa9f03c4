# SPDX-License-Identifier: MIT
# The win_amd64 wheel around the built DLL (or the one a preset made, in
# WHEEL_DIR), and its contents checked.
#   cmake -DPYTHON=<python3> -DSOURCE_DIR=<root> -DLIBRARY=<dll> -DOBJDUMP=<objdump>
#         -DWORK_DIR=<scratch> | -DWHEEL_DIR=<the made wheel's folder> -P windows_wheel.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/HostChecks.cmake)
if(WHEEL_DIR)
  file(GLOB WHEEL "${WHEEL_DIR}/*-win_amd64.whl")
  list(LENGTH WHEEL made)
  if(NOT made EQUAL 1)
    message(FATAL_ERROR "${WHEEL_DIR} holds ${made} win_amd64 wheels, not one")
  endif()
else()
  file(REMOVE_RECURSE "${WORK_DIR}")
  run_checked(WHAT "building the wheel" OUTPUT WHEEL
    COMMAND ${PYTHON} "${SOURCE_DIR}/python/backend/kovsys_build.py" --library "${LIBRARY}" --wheel-dir "${WORK_DIR}")
  string(STRIP "${WHEEL}" WHEEL)
endif()
if(NOT WHEEL MATCHES "-py3-none-win_amd64\\.whl$")
  message(FATAL_ERROR "the Windows wheel is ${WHEEL}, not a win_amd64 one")
endif()
run_checked(WHAT "checking ${WHEEL}" OUTPUT out
  COMMAND ${PYTHON} "${CMAKE_CURRENT_LIST_DIR}/check_wheel.py" "${WHEEL}" --source-dir "${SOURCE_DIR}"
          --objdump "${OBJDUMP}" --library "${LIBRARY}")
message(STATUS "${out}")
