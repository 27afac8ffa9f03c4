# SPDX-License-Identifier: MIT
# A test that needs what a machine may lack. Without it the test is left out
# with a note; with KOVSYS_REQUIRE_ALL_TESTS (every CI preset) the configure
# fails and names the packages, which scripts/install-deps.sh installs.
#   kovsys_require(<found> "<what is left out>" <package>...)
function(kovsys_require found what)
  if(${found})
    return()
  endif()
  list(JOIN ARGN ", " packages)
  if(KOVSYS_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${what} need ${packages} (scripts/install-deps.sh), and KOVSYS_REQUIRE_ALL_TESTS is on")
  endif()
  message(STATUS "No ${packages}: ${what} are left out")
endfunction()
