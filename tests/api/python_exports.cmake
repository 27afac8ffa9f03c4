# SPDX-License-Identifier: MIT
# Checks that Python's ctypes table names exactly the library's exports.
#   -DEXPORTS=a;b;c -DFILE=<python/kovsys_progress/__init__.py>
cmake_minimum_required(VERSION 3.25)
file(READ ${FILE} text)
string(REGEX MATCH "_SIGNATURES = {[^}]*}" table "${text}")
if(table STREQUAL "")
  message(FATAL_ERROR "no _SIGNATURES table in ${FILE}")
endif()
string(REGEX MATCHALL "\"[A-Za-z_0-9]+\":" keys "${table}")
list(TRANSFORM keys REPLACE "^\"([A-Za-z_0-9]+)\":$" "\\1")
set(wanted ${EXPORTS})
list(SORT keys)
list(SORT wanted)
if(NOT keys STREQUAL wanted)
  message(FATAL_ERROR "${FILE} binds ${keys}; the library exports ${wanted}")
endif()
message(STATUS "Python binds the ${EXPORTS}")
