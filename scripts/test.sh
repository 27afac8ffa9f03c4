#!/usr/bin/env bash
# Builds both targets and runs every test: Linux natively (also under the
# sanitizers and valgrind), Windows under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh tests

step() { printf '\n==== %s\n' "$*"; }

step "linux: build and test"
cmake --preset linux
cmake --build --preset linux
ctest --preset linux

for preset in linux-asan linux-tsan; do
  step "$preset: build and test"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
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
    [ "${test_binary##*/}" = kovsys_a11y_tests ] && inside=(tests/with-atspi.sh)
    "${inside[@]}" valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --suppressions=tests/sanitizers/fontconfig.valgrind "$test_binary" --gtest_brief=1
  done
'

step "linux: fuzz targets, ${KOVSYS_FUZZ_SECONDS:-30} s each"
scripts/fuzz.sh

step "windows: cross-build, test under Wine"
cmake --preset windows
cmake --build --preset windows
scripts/with-wine ctest --preset windows

step "windows-release: the stripped DLL and its debug file, installed and run"
cmake --preset windows-release
cmake --build --preset windows-release
scripts/with-wine cmake -DBUILD_DIR=build/windows-release -P tests/release_dll.cmake

step "windows-clang: the same DLL and tests from clang, under Wine"
cmake --preset windows-clang
cmake --build --preset windows-clang
scripts/with-wine ctest --preset windows-clang

step "all tests passed"
