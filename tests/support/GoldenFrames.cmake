# SPDX-License-Identifier: MIT
# Compiles tests/console/golden/frames.txt into a target, so that every build
# (Wine's too) reads the same bytes without finding the file at run time.
# The file's path comes along for the test that rewrites it.
set(KOVSYS_GOLDEN_FRAMES ${CMAKE_CURRENT_LIST_DIR}/../console/golden/frames.txt)
cmake_path(NORMAL_PATH KOVSYS_GOLDEN_FRAMES)

function(kovsys_golden_frames target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KOVSYS_GOLDEN_FRAMES})
  file(READ ${KOVSYS_GOLDEN_FRAMES} text)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/golden)
  file(CONFIGURE OUTPUT ${folder}/GoldenFramesText.inc CONTENT "R\"golden(${text})golden\"\n" @ONLY)
  target_include_directories(${target} PRIVATE ${folder})
  target_compile_definitions(${target} PUBLIC KOVSYS_GOLDEN_FRAMES_FILE="${KOVSYS_GOLDEN_FRAMES}")
endfunction()
