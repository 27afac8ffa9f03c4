#!/usr/bin/env bash
# Builds both targets and runs every test: Linux natively, Windows under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh tests

step() { printf '\n==== %s\n' "$*"; }

step "linux: build and test"
cmake --preset linux
cmake --build --preset linux
ctest --preset linux

step "windows: cross-build, test under Wine"
cmake --preset windows
cmake --build --preset windows
scripts/with-wine ctest --preset windows

step "all tests passed"
