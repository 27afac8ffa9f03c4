#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds both targets and runs every test: Linux natively (also under the
# sanitizers and valgrind), Windows under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh tests

step() { printf '\n==== %s\n' "$*"; }

# Each workflow preset (CMakePresets.json) configures, builds and tests.
for workflow in linux linux-asan linux-tsan; do
  step "$workflow: build and test"
  cmake --workflow --preset "$workflow"
done

step "linux: valgrind memcheck"
# One private display for the run, for the X11 window tests, whose only leak
# is fontconfig's own (tests/sanitizers/); the others don't look at either.
scripts/with-xvfb bash -c '
  set -euo pipefail
  for test_binary in build/linux/bin/kovsys_*_tests; do
    echo "valgrind: $test_binary"
    # The accessibility tests need their bus and registry, as under ctest.
    inside=()
    case "${test_binary##*/}" in
      kovsys_a11y_tests | kovsys_wayland_a11y_tests) inside=(tests/platform/x11/with-atspi.sh) ;;
    esac
    "${inside[@]}" valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --suppressions=tests/sanitizers/fontconfig.valgrind "$test_binary" --gtest_brief=1
  done
'

step "linux: fuzz targets, ${KOVSYS_FUZZ_SECONDS:-30} s each"
scripts/fuzz.sh

step "windows: cross-build, test under Wine"
scripts/with-wine cmake --workflow --preset windows

step "windows-release: the stripped DLL and its debug file, installed and run"
cmake --workflow --preset windows-release
scripts/with-wine cmake -DBUILD_DIR=build/windows-release -P tests/release_dll.cmake

step "release packages and the Windows wheel, from their presets, unpacked and used"
cmake --build --preset windows-wheel
cpack --preset windows-release
scripts/with-wine cmake -DBUILD_DIR=build/windows-release -DPACKAGE_DIR="$root/build/windows-release/packages" \
  -DWORK_DIR="$root/build/windows-release/package-check" -DSOURCE_DIR="$root" -DKIND=pe -DDEBUG_ZIP=ON \
  -DTOOLCHAIN="$root/cmake/mingw-w64-x86_64.cmake" -DEMULATOR="$root/scripts/wine-run" \
  -DCC=x86_64-w64-mingw32-gcc -DCXX=x86_64-w64-mingw32-g++ -DOBJDUMP=x86_64-w64-mingw32-objdump \
  -DGENERATOR=Ninja -P tests/release/package.cmake
cmake -DPYTHON=python3 -DSOURCE_DIR="$root" -DLIBRARY="$root/build/windows-release/bin/KOVSysProgressHandler.dll" \
  -DOBJDUMP=x86_64-w64-mingw32-objdump -DWHEEL="$(ls "$root"/build/windows-release/wheel/*-win_amd64.whl)" \
  -P tests/release/windows_wheel.cmake
cmake --workflow --preset linux-release
cmake -DBUILD_DIR=build/linux-release -DPACKAGE_DIR="$root/build/linux-release/packages" \
  -DWORK_DIR="$root/build/linux-release/package-check" -DSOURCE_DIR="$root" -DKIND=elf -DCC=cc -DCXX=c++ \
  -DOBJDUMP=objdump -DGENERATOR=Ninja -P tests/release/package.cmake

step "debian packages: dpkg-buildpackage, lintian, unpacked and consumed"
cmake -DSOURCE_DIR="$root" -DWORK_DIR="$root/build/debian" -DCC=cc -DCXX=c++ -DGENERATOR=Ninja \
  -P tests/release/debian.cmake

step "windows-clang: the same DLL and tests from clang, under Wine"
scripts/with-wine cmake --workflow --preset windows-clang

step "all tests passed"
