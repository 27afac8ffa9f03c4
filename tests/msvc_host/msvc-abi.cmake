# SPDX-License-Identifier: MIT
# An MSVC-ABI toolchain without MSVC: clang for x86_64-pc-windows-msvc, no
# C runtime and no default libraries, linked by lld-link. For the test host
# beside it only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_C_FLAGS_INIT "-ffreestanding -fno-stack-protector")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,/nodefaultlib -Wl,/entry:mainCRTStartup")
# No runtime to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "System libraries are named by the project")
