#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the pictures in docs/, all taken mid-progress on a virtual display:
#   docs/dialog.png         the progress window of the Windows build, under Wine
#   docs/dialog-144dpi.png  the same with the desktop at 144 DPI
#   docs/console.png        the console bar of the Linux build, in an xterm
#   docs/dialog-linux.png   the progress window of the Linux build, on X11
#   scripts/pictures.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

title="Copying files"

if [ "${1:-}" != --inside ]; then
  scripts/install-deps.sh pictures
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target kovsys_demo >/dev/null
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target kovsys_demo >/dev/null
  mkdir -p docs
  # One virtual display and Wine prefix for the three pictures.
  scripts/with-wine "$0" --inside
  # The window once more at 144 DPI, in a Wine prefix of its own (the
  # setting holds for the whole prefix).
  WINEPREFIX="$root/build/windows/wineprefix-144dpi" scripts/with-wine tests/dialog/at_dpi.sh 144 "$0" --inside 144
  echo "pictures: wrote docs/dialog-144dpi.png"
  exit 0
fi
dpi=${2:-96}

# Polls a command for up to ten seconds.
wait_for() {
  for _ in $(seq 1 200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "pictures: timed out waiting for: $*" >&2
  return 1
}

# The X window with this name.
window_id() { xwininfo -name "$1" | awk '/Window id:/ { print $4 }'; }

# dialog_picture FILE IMPORT-OPTIONS... -- DEMO: the demo's progress window,
# found by its caption, at about 45 of its 100 items.
dialog_picture() {
  local file=$1 options=()
  shift
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  "$@" --dialog --total 100 --delay 100 --title "$title" &
  demo=$!
  wait_for xwininfo -name "$title"
  sleep 4.5
  import "${options[@]}" -window "$(window_id "$title")" "$file"
  wait "$demo"
}
# No window manager runs (there is none), so Wine draws the frame and caption itself.
windows_demo=(scripts/wine-run build/windows/bin/kovsys_demo.exe)
if [ "$dpi" != 96 ]; then
  dialog_picture "docs/dialog-${dpi}dpi.png" -- "${windows_demo[@]}"
  exit 0
fi
dialog_picture docs/dialog.png -- "${windows_demo[@]}"

# The console bar, from a terminal that logs what it shows: the picture is
# taken once the bar has passed 45 of its 120 items.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
command="kovsys_demo --total 120 --delay 60 --title \"$title\""
PATH="$root/build/linux/bin:$PATH" \
  xterm -T kovsys-console -geometry 76x3+0+0 -fa "DejaVu Sans Mono" -fs 12 -bg "#1e1e1e" -fg "#d8d8d8" \
  -cr "#d8d8d8" -b 8 -bw 0 -l -lf "$log" \
  -e bash -c "printf '%s\n' '\$ $command'; $command; sleep 60" &
term=$!
wait_for grep -aq '(120/4[5-9])' "$log"
sleep 0.1  # let the terminal draw it
import -window "$(window_id kovsys-console)" docs/console.png
kill "$term"
wait "$term" 2>/dev/null || true

# The Linux window with the frame a window manager gives it (openbox here,
# started for this picture only), at about 45 of its 100 items.
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
dialog_picture docs/dialog-linux.png -frame -- build/linux/bin/kovsys_demo
kill "$wm"
wait "$wm" 2>/dev/null || true

echo "pictures: wrote docs/dialog.png, docs/console.png and docs/dialog-linux.png"
