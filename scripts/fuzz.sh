#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset linux-fuzz) and runs each one for a
# bounded time from a copy of its seed corpus (tests/fuzz/run_fuzzer.sh);
# fails on any crash, leak or sanitizer report.
#   KOVSYS_FUZZ_SECONDS=30 scripts/fuzz.sh [target...]
# Targets: template_builder console_bar title dbus_message keymap (all by default).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh fuzz
if [ $# -eq 0 ]; then
  exec cmake --workflow --preset linux-fuzz
fi
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz
pattern=$(printf '|%s' "$@")
ctest --preset linux-fuzz -R "^kovsys_fuzz_(${pattern:1})\$"
