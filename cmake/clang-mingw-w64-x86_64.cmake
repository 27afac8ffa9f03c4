# SPDX-License-Identifier: MIT
# Cross-build for 64-bit Windows with clang on Debian's mingw-w64: the GCC
# build's headers, runtime and linker, another compiler.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_triple})

# Clang 14 looks for GCC's folder by a plain version number and passes over
# Debian's "12-win32", so it finds neither libstdc++'s headers nor libgcc:
# name them.
file(GLOB _gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${_triple}/*-win32)
list(SORT _gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(LENGTH _gcc_dirs _gcc_count)
if(_gcc_count EQUAL 0)
  message(FATAL_ERROR "No /usr/lib/gcc/${_triple}/*-win32: install g++-mingw-w64-x86-64-win32")
endif()
list(GET _gcc_dirs 0 _gcc_dir)
set(CMAKE_CXX_FLAGS_INIT "-stdlib++-isystem ${_gcc_dir}/include/c++ -stdlib++-isystem ${_gcc_dir}/include/c++/${_triple} -stdlib++-isystem ${_gcc_dir}/include/c++/backward")
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-L${_gcc_dir}")
endforeach()
