# SPDX-License-Identifier: MIT
# The release presets' tests: what their package step made (the archives in
# packages/, and on Windows the wheel and the installed DLL), unpacked and
# used as a user would; and on Linux the Debian packages, built from debian/.
# Their workflows run these after the package step.
set(_release ${CMAKE_CURRENT_SOURCE_DIR})
if(WIN32)
  find_program(KOVSYS_MINGW_CC NAMES x86_64-w64-mingw32-gcc REQUIRED)
  find_program(KOVSYS_MINGW_CXX NAMES x86_64-w64-mingw32-g++ REQUIRED)
  find_program(KOVSYS_PYTHON NAMES python3)
  kovsys_require(KOVSYS_PYTHON "the release wheel's check" python3)
  set(_wine ${PROJECT_SOURCE_DIR}/scripts/wine-run)

  # The stripped DLL and its debug file, installed and run.
  add_test(NAME kovsys_release_dll
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -P ${_release}/release_dll.cmake)
  add_test(NAME kovsys_release_packages
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPACKAGE_DIR=${PROJECT_BINARY_DIR}/packages
            -DWORK_DIR=${PROJECT_BINARY_DIR}/package-check -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DKIND=pe -DDEBUG_ZIP=ON
            -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DEMULATOR=${_wine} -DCC=${KOVSYS_MINGW_CC}
            -DCXX=${KOVSYS_MINGW_CXX} -DOBJDUMP=${CMAKE_OBJDUMP} "-DGENERATOR=${CMAKE_GENERATOR}"
            -P ${_release}/package.cmake)
  if(KOVSYS_PYTHON)
    add_test(NAME kovsys_release_wheel
      COMMAND ${CMAKE_COMMAND} -DPYTHON=${KOVSYS_PYTHON} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
              -DLIBRARY=$<TARGET_FILE:KOVSysProgressHandler> -DOBJDUMP=${CMAKE_OBJDUMP}
              -DWHEEL_DIR=${PROJECT_BINARY_DIR}/wheel -P ${_release}/windows_wheel.cmake)
  endif()
  # Every test here runs Windows programs: under the prefix the workflow
  # was started in (scripts/with-wine).
  return()
endif()

add_test(NAME kovsys_release_packages
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPACKAGE_DIR=${PROJECT_BINARY_DIR}/packages
          -DWORK_DIR=${PROJECT_BINARY_DIR}/package-check -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DKIND=elf
          -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER} -DOBJDUMP=${CMAKE_OBJDUMP}
          "-DGENERATOR=${CMAKE_GENERATOR}" -P ${_release}/package.cmake)

# dpkg-buildpackage, lintian, unpacked and consumed.
foreach(_tool dpkg-buildpackage lintian)
  find_program(KOVSYS_${_tool} ${_tool})
endforeach()
if(KOVSYS_dpkg-buildpackage AND KOVSYS_lintian)
  set(_debian ON)
else()
  set(_debian OFF)
endif()
kovsys_require(_debian "the Debian packages' check" dpkg-dev debhelper lintian)
if(_debian)
  add_test(NAME kovsys_debian_packages
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/debian
            -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER} "-DGENERATOR=${CMAKE_GENERATOR}"
            -P ${_release}/debian.cmake)
  set_tests_properties(kovsys_debian_packages PROPERTIES TIMEOUT 1500)
endif()
