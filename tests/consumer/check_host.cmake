# SPDX-License-Identifier: MIT
# One consumer host's test: runs it and checks what it printed.
#   cmake -DHOST=<program> [-DEMULATOR=<runner>] -DTITLE=<title> -DTOTAL=<n>
#         -DVERDICT=<last line> -P check_host.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/HostChecks.cmake)
run_checked(WHAT "running ${HOST}" OUTPUT out TIMEOUT ${KOVSYS_HOST_TIMEOUT} COMMAND ${EMULATOR} "${HOST}")
check_output("${out}" "${TITLE}" ${TOTAL} "${VERDICT}")
