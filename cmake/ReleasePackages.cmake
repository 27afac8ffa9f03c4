# SPDX-License-Identifier: MIT
# The licence, the notes and the docs/ they link, which go with every
# installed tree, and the release packages cpack makes of that tree: a zip
# on Windows, a tar.gz on Linux, and the DLL's debug file
# (KOVSYS_SEPARATE_DEBUG_INFO) in a zip of its own.
include(GNUInstallDirs)

if(NOT KOVSYS_INSTALL)
  return()
endif()

# Beside bin/ and lib/ in a Windows tree, where a user unpacking the zip
# looks; the usual share/doc folder on Linux.
if(WIN32)
  set(_kovsys_docdir .)
else()
  set(_kovsys_docdir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${_kovsys_docdir})
# The documents and pictures the README links, beside it as in the sources.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${_kovsys_docdir})

# A parent project packages itself.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the KOVSysProgressHandler authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
if(WIN32 AND KOVSYS_SEPARATE_DEBUG_INFO)
  # One archive per component: the library's, and the debug file's.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL Unspecified Debug)
  set(CPACK_ARCHIVE_UNSPECIFIED_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
endif()
include(CPack)

# The Python wheel around this build's library: `--target kovsys_wheel`, or
# the windows-wheel build preset (pip builds the Linux one itself).
find_program(KOVSYS_PYTHON NAMES python3)
if(KOVSYS_PYTHON)
  add_custom_target(kovsys_wheel
    COMMAND ${KOVSYS_PYTHON} ${PROJECT_SOURCE_DIR}/python/backend/kovsys_build.py
            --library $<TARGET_FILE:KOVSysProgressHandler> --wheel-dir ${PROJECT_BINARY_DIR}/wheel
    DEPENDS KOVSysProgressHandler
    COMMENT "The kovsys_progress wheel in ${PROJECT_BINARY_DIR}/wheel"
    VERBATIM)
endif()
