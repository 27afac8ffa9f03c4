#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real progress window at 33 of 100, at 96 and 144 DPI, as two builds
# show it on one private Xvfb: an older commit's (default ec13370, the last
# on Xlib and Xft) and this tree's (xcb and the library's own pixels). The
# four go side by side into one picture, with the count of pixels in which
# each pair differs:
#   scripts/x11-pictures.sh [OUT.png] [COMMIT]   (default docs/x11-window-xcb-vs-xlib.png)
# The four pictures stay in build/x11-pictures/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ "${1:-}" = --inside ]; then
  out=$2
  shift 2
  for dpi in 96 144; do
    if [ "$dpi" = 96 ]; then
      xprop -root -remove RESOURCE_MANAGER
    else
      xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
    fi
    for pair in "$@"; do
      scripts/window-picture.py "${pair#*=}" "$out/${pair%%=*}-$dpi.png"
    done
  done
  exit 0
fi

picture=${1:-docs/x11-window-xcb-vs-xlib.png}
base=${2:-ec13370}
scripts/install-deps.sh pictures
cmake --preset linux >/dev/null
cmake --build --preset linux --target KOVSysProgressHandler >/dev/null
old=build/x11-base
if [ ! -f "$old/src/CMakeLists.txt" ] || [ "$(cat "$old/commit" 2>/dev/null)" != "$base" ]; then
  rm -rf "$old"
  mkdir -p "$old/src"
  git archive "$base" | tar -x -C "$old/src"
  echo "$base" >"$old/commit"
fi
cmake -S "$old/src" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVSYS_BUILD_TESTS=OFF >/dev/null
cmake --build "$old/build" --target KOVSysProgressHandler >/dev/null

out=build/x11-pictures
mkdir -p "$out"
scripts/with-xvfb "$0" --inside "$out" "xlib=$root/$old/build/lib/libKOVSysProgressHandler.so" \
  "xcb=$root/build/linux/lib/libKOVSysProgressHandler.so"

rows=()
for dpi in 96 144; do
  differ=$(compare -metric AE "$out/xlib-$dpi.png" "$out/xcb-$dpi.png" "$out/differ-$dpi.png" 2>&1 || true)
  echo "x11-pictures: $dpi DPI: $differ pixels differ"
  montage -label "Xlib and Xft ($base), $dpi DPI" "$out/xlib-$dpi.png" -label "xcb and own pixels, $dpi DPI" \
    "$out/xcb-$dpi.png" -label "differing pixels in red: $differ" "$out/differ-$dpi.png" \
    -tile 3x1 -geometry +8+8 -background '#d0d0d0' "$out/row-$dpi.png"
  rows+=("$out/row-$dpi.png")
done
convert "${rows[@]}" -background '#d0d0d0' -gravity west -append "$picture"
echo "x11-pictures: wrote $picture"
