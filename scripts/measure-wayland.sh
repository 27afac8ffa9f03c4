#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wayland window against the X11 window on XWayland in one private sway,
# interleaved in one run (bench/wayland_measure.cpp): Create to mapped,
# Delete, a still window's CPU, RSS with a window open. Not part of the test
# command; nothing here passes or fails on a figure.
#   scripts/measure-wayland.sh [CYCLES] [STILL_SECONDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cycles=${1:-30}
still=${2:-3}

scripts/install-deps.sh bench tests
cmake --preset bench >/dev/null
cmake --build --preset bench --target KOVSysProgressHandler kovsys_wayland_measure >/dev/null
library=$(find build/bench -name 'libKOVSysProgressHandler.so' | head -n1)

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC')"
build/bench/bin/kovsys_wayland_measure "$library" "$cycles" "$still"
