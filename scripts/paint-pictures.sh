#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The progress window at 33 of 100, at 96 and 144 DPI, twice: as the painter
# draws it on the library's own pixels (FreeType in fontconfig's face), and
# as the X11 window of the linux build draws it through Xft on a private
# Xvfb. The four go side by side into one picture, with the count of pixels
# in which each pair differs:
#   scripts/paint-pictures.sh [OUT.png]   (default build/paint-pictures/side-by-side.png)
# The four pictures stay in build/paint-pictures/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ "${1:-}" = --inside ]; then
  # On the private display: today's window, found by its caption.
  out=$2
  for dpi in 96 144; do
    if [ "$dpi" = 96 ]; then
      xprop -root -remove RESOURCE_MANAGER
    else
      xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
    fi
    scripts/window-picture.py build/linux/lib/libKOVSysProgressHandler.so "$out/xft-$dpi.png"
  done
  exit 0
fi

picture=${1:-build/paint-pictures/side-by-side.png}
scripts/install-deps.sh pictures bench
cmake --preset linux >/dev/null
cmake --build --preset linux --target KOVSysProgressHandler >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench --target kovsys_paint_window >/dev/null

out=build/paint-pictures
mkdir -p "$out"
for dpi in 96 144; do
  build/bench/bin/kovsys_paint_window "$out/pixels-$dpi.ppm" "$dpi"
  convert "$out/pixels-$dpi.ppm" "$out/pixels-$dpi.png"
  rm -f "$out/pixels-$dpi.ppm"
done
scripts/with-xvfb "$0" --inside "$out"

# Each pair, and what differs between them in red, a row for each DPI; then
# the 96 DPI status lines four times as large, to see the grey levels.
rows=()
for dpi in 96 144; do
  differ=$(compare -metric AE "$out/xft-$dpi.png" "$out/pixels-$dpi.png" "$out/differ-$dpi.png" 2>&1 || true)
  echo "paint-pictures: $dpi DPI: $differ pixels differ"
  montage -label "Xft today, $dpi DPI" "$out/xft-$dpi.png" -label "own pixels, $dpi DPI" "$out/pixels-$dpi.png" \
    -label "differing pixels in red: $differ" "$out/differ-$dpi.png" \
    -tile 3x1 -geometry +8+8 -background '#d0d0d0' "$out/row-$dpi.png"
  rows+=("$out/row-$dpi.png")
done
for kind in xft pixels; do
  convert "$out/$kind-96.png" -crop 120x20+14+5 +repage -filter point -resize 400% "$out/zoom-$kind.png"
done
montage -label "Xft today, 96 DPI, x4" "$out/zoom-xft.png" -label "own pixels, 96 DPI, x4" "$out/zoom-pixels.png" \
  -tile 2x1 -geometry +8+8 -background '#d0d0d0' "$out/row-zoom.png"
convert "${rows[@]}" "$out/row-zoom.png" -background '#d0d0d0' -gravity west -append "$picture"
echo "paint-pictures: wrote $picture"
