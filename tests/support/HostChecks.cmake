# SPDX-License-Identifier: MIT
# Helpers of the scripts that build hosts against the library and run them.

# A host normally ends within seconds; one that hangs is stopped here, so the
# failure shows what it printed rather than the test's own timeout.
set(KOVSYS_HOST_TIMEOUT 120)

# TIMEOUT: seconds until the command is stopped, as for a host.
function(run_checked)
  cmake_parse_arguments(ARG "" "OUTPUT;WHAT;TIMEOUT" "COMMAND" ${ARGN})
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  execute_process(COMMAND ${ARG_COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc ${timeout})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARG_WHAT} failed (${rc}):\n${ARG_COMMAND}\n${out}\n${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# Configures a project (-S, -B and the rest in ARGN) with the generator the
# calling build uses, and builds it.
function(configure_and_build what binary_dir)
  set(args ${ARGN})
  if(GENERATOR)
    list(APPEND args -G "${GENERATOR}")
  endif()
  if(MAKE_PROGRAM)
    list(APPEND args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  run_checked(WHAT "configuring ${what}" COMMAND ${CMAKE_COMMAND} ${args})
  run_checked(WHAT "building ${what}" COMMAND ${CMAKE_COMMAND} --build "${binary_dir}")
endfunction()

# Configures and builds a project with the generator the calling build uses,
# then runs its own tests, in one `ctest --build-and-test`. ARGN are the
# configure options; EMULATOR, when set, runs a cross build's tests.
function(build_and_test what source_dir binary_dir)
  get_filename_component(bin "${CMAKE_COMMAND}" DIRECTORY)
  find_program(ctest NAMES ctest HINTS "${bin}" NO_DEFAULT_PATH)
  if(NOT ctest)
    set(ctest ctest)
  endif()
  set(generator "${GENERATOR}")
  if(NOT generator)
    set(generator "Unix Makefiles")
  endif()
  set(args --build-and-test "${source_dir}" "${binary_dir}" --build-generator "${generator}")
  if(MAKE_PROGRAM)
    list(APPEND args --build-makeprogram "${MAKE_PROGRAM}")
  endif()
  set(options ${ARGN})
  if(EMULATOR)
    list(APPEND options "-DCMAKE_CROSSCOMPILING_EMULATOR=${EMULATOR}")
  endif()
  list(APPEND args --build-options ${options}
       --test-command "${ctest}" --output-on-failure --timeout ${KOVSYS_HOST_TIMEOUT})
  run_checked(WHAT "${what}" OUTPUT out COMMAND "${ctest}" ${args})
  message(STATUS "${what}:\n${out}")
endfunction()

# The console bar must have run to its end, and the host must be satisfied.
function(check_output out title total verdict)
  string(REPEAT "=" 51 full)
  foreach(expected "${title}\n" "100 % [${full}] (${total}/${total})\n" "${verdict}\n")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      string(REPLACE "\r" "\\r" shown "${out}")
      message(FATAL_ERROR "host output lacks \"${expected}\":\n${shown}")
    endif()
  endforeach()
endfunction()

# What `tool flag file` prints must match MATCHES and must not match LACKS;
# otherwise the check fails with ERROR.
function(check_dump tool flag file)
  cmake_parse_arguments(ARG "" "MATCHES;LACKS;ERROR" "" ${ARGN})
  run_checked(WHAT "${tool} ${flag}" OUTPUT dump COMMAND ${tool} ${flag} "${file}")
  if(DEFINED ARG_MATCHES AND NOT dump MATCHES "${ARG_MATCHES}")
    message(FATAL_ERROR "${ARG_ERROR}")
  endif()
  if(DEFINED ARG_LACKS AND dump MATCHES "${ARG_LACKS}")
    message(FATAL_ERROR "${ARG_ERROR}:\n${dump}")
  endif()
endfunction()

# A Windows program that loads the library by name.
function(check_imports_library objdump program)
  check_dump(${objdump} -p "${program}" MATCHES "DLL Name: KOVSysProgressHandler\\.dll"
             ERROR "${program} does not import KOVSysProgressHandler.dll")
endfunction()

# Exactly these files (paths relative to root) under root, whatever the
# build configuration in the CMake package's file names.
function(check_tree root)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(TRANSFORM found REPLACE "Targets-[A-Za-z]+\\.cmake$" "Targets-<config>.cmake")
  list(SORT found)
  set(want ${ARGN})
  list(SORT want)
  if(NOT found STREQUAL want)
    string(REPLACE ";" "\n  " found "${found}")
    string(REPLACE ";" "\n  " want "${want}")
    message(FATAL_ERROR "the tree ${root} differs\nfound:\n  ${found}\nexpected:\n  ${want}")
  endif()
endfunction()

# The documents a package ships, as the source tree has them: README.md,
# CHANGELOG.md and LICENSE beside docs/ with every file of the tree's docs/.
# Sets <out> to their paths relative to the folder that holds README.md.
function(shipped_docs source_dir out)
  file(GLOB docs LIST_DIRECTORIES false RELATIVE "${source_dir}" "${source_dir}/docs/*")
  set(${out} LICENSE README.md CHANGELOG.md ${docs} PARENT_SCOPE)
endfunction()

# Every relative link of README.md and docs/*.md in a shipped tree names a
# file that is there, so the notes read in the unpacked tree as in a clone.
function(check_doc_links doc_dir)
  file(GLOB documents "${doc_dir}/README.md" "${doc_dir}/docs/*.md")
  set(broken "")
  foreach(document IN LISTS documents)
    file(READ "${document}" text)
    get_filename_component(here "${document}" DIRECTORY)
    string(REGEX MATCHALL "\\]\\([^)]+\\)" links "${text}")
    # The targets alone: a "]" left in a list's items would end it early.
    string(REGEX REPLACE "\\]\\(([^);#]*)[^);]*\\)" "\\1" targets "${links}")
    foreach(target IN LISTS targets)
      if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
        continue()
      endif()
      if(NOT EXISTS "${here}/${target}")
        file(RELATIVE_PATH name "${doc_dir}" "${document}")
        list(APPEND broken "${name}: ${target}")
      endif()
    endforeach()
  endforeach()
  if(broken)
    string(REPLACE ";" "\n  " broken "${broken}")
    message(FATAL_ERROR "links that lead nowhere in ${doc_dir}:\n  ${broken}")
  endif()
  list(LENGTH documents count)
  message(STATUS "${count} documents in ${doc_dir}: every relative link leads to a file there")
endfunction()

# The consumers of tests/consumer, through find_package and pkg-config,
# against one tree alone (ARGN: run.cmake's -D options for it); the
# caller's TOOLCHAIN, EMULATOR, compilers and generator go along.
function(run_consumers what work_dir)
  set(args ${ARGN})
  foreach(var TOOLCHAIN EMULATOR CC CXX OBJDUMP GENERATOR MAKE_PROGRAM)
    if(DEFINED ${var})
      list(APPEND args "-D${var}=${${var}}")
    endif()
  endforeach()
  foreach(step cmake pkgconfig)
    run_checked(WHAT "the ${step} consumer of ${what}" OUTPUT out
      COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DWORK_DIR=${work_dir}/${step} ${args}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../consumer/run.cmake)
  endforeach()
endfunction()
