# SPDX-License-Identifier: MIT
# The settings every target of this project shares: C++20 without
# extensions, and on Windows the runtime linked in, so that a program runs
# under Wine with the system's DLLs alone.
function(kovsys_target_settings target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  get_target_property(_type ${target} TYPE)
  if(WIN32 AND _type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
