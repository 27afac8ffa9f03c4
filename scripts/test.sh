#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every test, as the workflow presets of CMakePresets.json: Linux natively
# (also under the sanitizers, valgrind and the fuzzers), the release
# packages, and Windows under Wine. Each workflow configures, builds, and
# runs its tests (after its package step, for the release presets).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh tests

step() { printf '\n==== %s\n' "$*"; }

for workflow in linux linux-asan linux-tsan linux-valgrind linux-fuzz linux-release; do
  step "$workflow"
  cmake --workflow --preset "$workflow"
done
for workflow in windows windows-release windows-clang; do
  step "$workflow (under Wine)"
  scripts/with-wine cmake --workflow --preset "$workflow"
done

step "all tests passed"
