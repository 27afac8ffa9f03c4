# SPDX-License-Identifier: MIT
# Version stamps, the install layout and the packages a consumer's build
# finds: a CMake package (KOVSys::ProgressHandler) and pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(KOVSys::ProgressHandler ALIAS KOVSysProgressHandler)
set_target_properties(KOVSysProgressHandler PROPERTIES EXPORT_NAME ProgressHandler)

if(WIN32)
  enable_language(RC)
  if(PROJECT_VERSION_TWEAK STREQUAL "")
    set(KOVSYS_VERSION_TWEAK 0)
  else()
    set(KOVSYS_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/src/KOVSysProgressHandler.rc.in
                 ${PROJECT_BINARY_DIR}/KOVSysProgressHandler.rc @ONLY)
  target_sources(KOVSysProgressHandler PRIVATE ${PROJECT_BINARY_DIR}/KOVSysProgressHandler.rc)
  set_source_files_properties(${PROJECT_BINARY_DIR}/KOVSysProgressHandler.rc PROPERTIES
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/KOVSysProgressHandler.manifest)
else()
  # libKOVSysProgressHandler.so.1 as SONAME: a new major version is a new name.
  set_target_properties(KOVSysProgressHandler PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

if(NOT KOVSYS_INSTALL)
  return()
endif()

set(KOVSYS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KOVSysProgressHandler)

# The shared library links its objects privately: neither they nor their
# KOVSYS_BUILDING definition reach the exported target, so consumers compile
# the import side of the header.
install(TARGETS KOVSysProgressHandler EXPORT KOVSysProgressHandlerTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KOVSysProgressHandler.h
              ${PROJECT_SOURCE_DIR}/include/KOVSysProgressHandler.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KOVSysProgressHandlerTargets
  NAMESPACE KOVSys::
  FILE KOVSysProgressHandlerTargets.cmake
  DESTINATION ${KOVSYS_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KOVSysProgressHandlerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KOVSysProgressHandlerConfig.cmake
  INSTALL_DESTINATION ${KOVSYS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KOVSysProgressHandlerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KOVSysProgressHandlerConfig.cmake
              ${PROJECT_BINARY_DIR}/KOVSysProgressHandlerConfigVersion.cmake
        DESTINATION ${KOVSYS_CMAKE_DIR})

# pkg-config, for MinGW and MSYS2 builds too (ld takes -lKOVSysProgressHandler
# as KOVSysProgressHandler.dll.a). Paths relative to the .pc file itself, so
# the tree works wherever `cmake --install --prefix` or an unpacked package
# puts it.
set(_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
cmake_path(ABSOLUTE_PATH _pcdir BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE _pcdir_full)
file(RELATIVE_PATH _up ${_pcdir_full} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _up "${_up}")
set(KOVSYS_PC_PREFIX "\${pcfiledir}/${_up}")
foreach(_kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
    set(KOVSYS_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
  else()
    set(KOVSYS_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/KOVSysProgressHandler.pc.in
               ${PROJECT_BINARY_DIR}/KOVSysProgressHandler.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/KOVSysProgressHandler.pc DESTINATION ${_pcdir})
