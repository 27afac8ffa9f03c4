# SPDX-License-Identifier: MIT
# The Debian packages as a Debian user gets them: built from the debian/
# folder with dpkg-buildpackage (in a copy of the tree), checked by lintian
# (no errors), resolved by apt against this system, and, as no clean root
# can be made offline here, unpacked with dpkg -x into an empty folder that
# alone serves a C and a C++ consumer through pkg-config and find_package,
# and the Python module.
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> [-DCC=...] [-DCXX=...] [-DGENERATOR=...]
#         [-DJOBS=<n>] -P debian.cmake
cmake_minimum_required(VERSION 3.25)
set(name KOVSysProgressHandler)
include(${CMAKE_CURRENT_LIST_DIR}/../support/HostChecks.cmake)
string(TIMESTAMP started "%s")

file(STRINGS "${SOURCE_DIR}/include/${name}.h" lines REGEX "^#define KOVSYS_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^;]*_(MAJOR|MINOR|PATCH) +([0-9]+)[^;]*" "\\2" numbers "${lines}")
string(REPLACE ";" "." VERSION "${numbers}")
foreach(tool dpkg-buildpackage dpkg-architecture dpkg-deb lintian git)
  find_program(${tool}_program ${tool} REQUIRED)
endforeach()
run_checked(WHAT "dpkg-architecture" OUTPUT multiarch COMMAND ${dpkg-architecture_program} -qDEB_HOST_MULTIARCH)
string(STRIP "${multiarch}" multiarch)
if(NOT JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

# The files git knows, as they are in the work tree, copied where the build
# may write (dpkg-buildpackage works in the tree and puts the packages above it).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/src")
run_checked(WHAT "git ls-files" OUTPUT listed
  COMMAND ${git_program} -C "${SOURCE_DIR}" ls-files --cached --others --exclude-standard)
string(REPLACE "\n" ";" listed "${listed}")
set(files "")
foreach(file IN LISTS listed)
  if(NOT file STREQUAL "" AND EXISTS "${SOURCE_DIR}/${file}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${file}")
    string(APPEND files "${file}\n")
  endif()
endforeach()
file(WRITE "${WORK_DIR}/files.txt" "${files}")
run_checked(WHAT "packing the tree" COMMAND ${CMAKE_COMMAND} -E chdir "${SOURCE_DIR}"
                                            ${CMAKE_COMMAND} -E tar cf "${WORK_DIR}/tree.tar" "--files-from=${WORK_DIR}/files.txt")
run_checked(WHAT "unpacking the tree" COMMAND ${CMAKE_COMMAND} -E chdir "${WORK_DIR}/src"
                                              ${CMAKE_COMMAND} -E tar xf "${WORK_DIR}/tree.tar")

run_checked(WHAT "dpkg-buildpackage" OUTPUT log TIMEOUT 900
  COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_OPTIONS=nocheck parallel=${JOBS}"
          ${CMAKE_COMMAND} -E chdir "${WORK_DIR}/src" ${dpkg-buildpackage_program} -us -uc -b)
string(TIMESTAMP built "%s")

# The packages, and the version of each: the header's, Debian revision 1.
set(packages libkovsysprogresshandler1 libkovsysprogresshandler-dev python3-kovsys-progress)
set(debs "")
foreach(package IN LISTS packages)
  file(GLOB deb "${WORK_DIR}/${package}_*.deb")
  list(LENGTH deb count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "dpkg-buildpackage made [${deb}] for ${package}, expected one .deb:\n${log}")
  endif()
  run_checked(WHAT "dpkg-deb --field" OUTPUT version COMMAND ${dpkg-deb_program} --field "${deb}" Version)
  string(STRIP "${version}" version)
  if(NOT version STREQUAL "${VERSION}-1")
    message(FATAL_ERROR "${package} has version ${version}; the header says ${VERSION} (debian/changelog follows it)")
  endif()
  list(APPEND debs "${deb}")
endforeach()

# lintian: no errors; what else it says is shown.
execute_process(COMMAND ${lintian_program} --fail-on error --display-info ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors (${rc}):\n${lintian_out}\n${lintian_err}")
endif()
message(STATUS "lintian: no errors\n${lintian_out}")
string(TIMESTAMP linted "%s")

# apt resolves what they depend on against this system (as root, where apt
# may look; it installs nothing here).
find_program(apt_get apt-get)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(apt_get AND uid STREQUAL "0")
  run_checked(WHAT "apt-get install --simulate" OUTPUT simulated
    COMMAND ${apt_get} install --simulate --no-download -qq ${debs})
  foreach(package IN LISTS packages)
    if(NOT simulated MATCHES "Inst ${package} ")
      message(FATAL_ERROR "apt would not install ${package}:\n${simulated}")
    endif()
  endforeach()
  message(STATUS "apt-get install --simulate: all three would install")
else()
  message(STATUS "not root: apt's resolution of the packages is not tried")
endif()

# Unpacked into an empty folder: the files each package holds, and the
# documents the README links, by their names.
set(root "${WORK_DIR}/root")
foreach(deb IN LISTS debs)
  run_checked(WHAT "dpkg -x ${deb}" COMMAND dpkg -x "${deb}" "${root}")
endforeach()
set(libdir lib/${multiarch})
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(doc share/doc/libkovsysprogresshandler-dev)
shipped_docs("${SOURCE_DIR}" docs)
list(TRANSFORM docs PREPEND ${doc}/)
set(cmake_dir ${libdir}/cmake/${name})
set(python_dir lib/python3/dist-packages/kovsys_progress)
file(GLOB modules RELATIVE "${SOURCE_DIR}/python/kovsys_progress" "${SOURCE_DIR}/python/kovsys_progress/*.py")
list(TRANSFORM modules PREPEND ${python_dir}/)
set(expected
  include/${name}.h include/${name}.hpp
  ${libdir}/lib${name}.so ${libdir}/lib${name}.so.${major} ${libdir}/lib${name}.so.${VERSION}
  ${cmake_dir}/${name}Config.cmake ${cmake_dir}/${name}ConfigVersion.cmake
  ${cmake_dir}/${name}Targets.cmake ${cmake_dir}/${name}Targets-<config>.cmake
  ${libdir}/pkgconfig/${name}.pc
  ${docs} ${modules})
foreach(package IN LISTS packages)
  list(APPEND expected share/doc/${package}/copyright share/doc/${package}/changelog.Debian.gz)
endforeach()
check_tree("${root}/usr" ${expected})
check_doc_links("${root}/usr/${doc}")

# The consumers of tests/consumer, against the unpacked tree only.
run_consumers("the unpacked packages" "${WORK_DIR}" -DKIND=elf -DPREFIX=${root}/usr -DSOURCE_DIR=${SOURCE_DIR}
              -DVERSION=${VERSION} -DLIBDIR=${libdir})
message(STATUS "the C and C++ consumers, through find_package and pkg-config: ok")

# The Python module, with Debian's own python3, finding the library by its
# SONAME as an installed one would.
find_program(python NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT python)
  find_program(python NAMES python3 REQUIRED)
endif()
string(REPEAT "=" 51 full)
run_checked(WHAT "the Python module of the unpacked packages" OUTPUT out TIMEOUT 120
  COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${root}/usr/lib/python3/dist-packages"
          "LD_LIBRARY_PATH=${root}/usr/${libdir}" --unset=KOVSYS_LIBRARY
          ${python} -c "import time, kovsys_progress as k
print(k.__version__, k.load(), k.__file__, flush=True)
for _ in k.track(range(3), 'Unpacked', disable=False): time.sleep(0.1)")
string(FIND "${out}" "${VERSION} lib${name}.so.${major} ${root}/usr/${python_dir}/__init__.py\nUnpacked\n" head)
string(FIND "${out}" "\r100 % [${full}] (3/3)\n" tail)
if(NOT head EQUAL 0 OR tail EQUAL -1)
  string(REPLACE "\r" "\\r" out "${out}")
  message(FATAL_ERROR "the Python module's run (its version, the library by its SONAME, the module "
                      "from the unpacked tree, a whole bar):\n${out}")
endif()
message(STATUS "the Python module: ${VERSION}, the library by its SONAME, a whole bar")

string(TIMESTAMP done "%s")
math(EXPR build_s "${built} - ${started}")
math(EXPR lint_s "${linted} - ${built}")
math(EXPR rest_s "${done} - ${linted}")
set(sizes "")
foreach(deb IN LISTS debs)
  file(SIZE "${deb}" size)
  get_filename_component(deb_name "${deb}" NAME)
  string(APPEND sizes "\n  ${deb_name}: ${size} bytes")
endforeach()
message(STATUS "Debian packages:${sizes}\nbuilt in ${build_s} s, lintian ${lint_s} s, unpacked and consumed in ${rest_s} s")
