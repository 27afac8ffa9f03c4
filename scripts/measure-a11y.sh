#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The progress window with an accessibility bus, without one and with one that
# never answers, beside the library of an older commit (default: the one
# before the bus came in), in one interleaved run under a private Xvfb and a
# private accessibility bus. Not part of the test command; nothing here
# passes or fails on a figure.
#   scripts/measure-a11y.sh [COMMIT] [CYCLES] [STILL_SECONDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
base=${1:-1abee6a}
cycles=${2:-30}
still=${3:-3}

scripts/install-deps.sh bench tests
cmake --preset bench >/dev/null
cmake --build --preset bench --target KOVSysProgressHandler kovsys_a11y_measure >/dev/null

# The older commit's library, built from its files alone in build/a11y-base.
old=build/a11y-base
rm -rf "$old"
mkdir -p "$old/src"
git archive "$base" | tar -x -C "$old/src"
cmake -S "$old/src" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$old/build" --target KOVSysProgressHandler >/dev/null
before=$(find "$old/build" -name 'libKOVSysProgressHandler.so' | head -n1)

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Interleaved: $cycles cycles of Create, mapped, 30 ms, Delete per condition; still windows 3 x ${still} s each"
scripts/with-xvfb tests/platform/x11/with-atspi.sh build/bench/bin/kovsys_a11y_measure "$cycles" "$still" \
  "before ($base)=$root/$before" "now=$root/build/bench/lib/libKOVSysProgressHandler.so" 2> >(grep -v 'fd limit' >&2)
