#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The X11 window of this tree beside the library of an older commit (default:
# the last one on Xlib), in one interleaved run under a private Xvfb: Create
# to mapped, Delete, the CPU of a still window, the resident set of a process
# with one window open, and each build's demo host from its start to its
# window mapped beside zenity --progress. Not part of the test command;
# nothing here passes or fails on a figure.
#   scripts/measure-x11.sh [COMMIT] [CYCLES] [STILL_SECONDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
base=${1:-ec13370}
cycles=${2:-30}
still=${3:-3}

scripts/install-deps.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target kovsys_x11_measure >/dev/null

# Both builds alike (Release, library and demo host): the older commit's from
# its files alone, this tree's as it is.
build() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVSYS_BUILD_TESTS=OFF >/dev/null
  cmake --build "$2" --target KOVSysProgressHandler kovsys_demo >/dev/null
}
old=build/x11-base
rm -rf "$old"
mkdir -p "$old/src"
git archive "$base" | tar -x -C "$old/src"
build "$old/src" "$old/build"
build "$root" build/x11-now
before=$root/$(find "$old/build" -name 'libKOVSysProgressHandler.so' | head -n1)
now=$root/$(find build/x11-now -name 'libKOVSysProgressHandler.so' | head -n1)

starts=(--start "demo before ($base)=$root/$old/build/bin/kovsys_demo --dialog --total 1000 --delay 60000"
        "demo now=$root/build/x11-now/bin/kovsys_demo --dialog --total 1000 --delay 60000")
command -v zenity >/dev/null && starts+=("zenity --progress=zenity --progress --text=Measuring")

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Interleaved: $cycles cycles of Create, mapped, 30 ms, Delete per build, a fresh process per resident sample"
echo "and per program start; still windows 3 x ${still} s each"
scripts/with-xvfb build/bench/bin/kovsys_x11_measure "$cycles" "$still" "before ($base)=$before" "now=$now" "${starts[@]}"
