#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wayland window's pictures, mid-progress, each on a private headless
# compositor:
#   docs/dialog-wayland-weston.png  on weston, which draws no decorations: the window's own frame
#   docs/dialog-wayland-sway.png    on sway, which decorates it itself
#   scripts/pictures-wayland.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install-deps.sh pictures
cmake --preset linux >/dev/null
cmake --build --preset linux --target kovsys_demo >/dev/null
demo=build/linux/bin/kovsys_demo
title="Copying files"

top=$(mktemp -d /tmp/kovsys-pictures-XXXXXX)
chmod 755 "$top"  # sway, as nobody, reads its config in it
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$top"
}
trap stop EXIT

# Polls a command for up to ten seconds.
wait_for() {
  for _ in $(seq 1 200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "pictures: timed out waiting for: $*" >&2
  return 1
}

# The demo's window at about 45 of its 100 items, on WAYLAND_DISPLAY.
run_demo() {
  env -u DISPLAY "$demo" --dialog --total 100 --delay 100 --title "$title" >/dev/null &
  pids+=($!)
  sleep 4.5
}

# weston, as root, with its screenshooter; the window found in its scene graph.
weston_run=$top/weston
mkdir -m 700 "$weston_run"
(cd "$weston_run" && XDG_RUNTIME_DIR=$weston_run exec weston --backend=headless-backend.so --use-pixman \
  --socket=pictures --idle-time=0 --debug --width=640 --height=400 >/dev/null 2>&1) &
pids+=($!)
wait_for test -S "$weston_run/pictures"
export XDG_RUNTIME_DIR=$weston_run WAYLAND_DISPLAY=pictures
run_demo
geometry=$(weston-debug scene-graph 2>/dev/null | grep -A1 "top-level window '$title'" |
  sed -n 's/.*position: (\([0-9]*\), \([0-9]*\)) -> (\([0-9]*\), \([0-9]*\)).*/\1 \2 \3 \4/p' | head -n1)
read -r x1 y1 x2 y2 <<<"$geometry"
(cd "$weston_run" && weston-screenshooter)
convert "$weston_run"/wayland-screenshot-*.png -crop "$((x2 - x1))x$((y2 - y1))+$x1+$y1" +repage \
  docs/dialog-wayland-weston.png
echo "pictures: wrote docs/dialog-wayland-weston.png"

# sway refuses root: it runs as nobody, in a runtime folder that is nobody's.
sway_top=$top/sway
mkdir -m 755 "$sway_top"
mkdir -m 700 "$sway_top/run"
chown 65534:65534 "$sway_top/run"
printf 'xwayland disable\noutput HEADLESS-1 resolution 640x400\n' >"$sway_top/config"
chmod 644 "$sway_top/config"
env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$sway_top/run" HOME="$sway_top" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman setpriv --reuid=65534 --regid=65534 --clear-groups \
  sway -c "$sway_top/config" >/dev/null 2>&1 &
pids+=($!)
wait_for compgen -G "$sway_top/run/sway-ipc.*"
export XDG_RUNTIME_DIR=$sway_top/run SWAYSOCK
SWAYSOCK=$(compgen -G "$sway_top/run/sway-ipc.*")
WAYLAND_DISPLAY=$(cd "$sway_top/run" && ls | grep '^wayland-[0-9]*$' | head -n1)
export WAYLAND_DISPLAY
run_demo
# The window's container with sway's own title bar and border.
rect=$(swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("name") == sys.argv[1] and n.get("pid"):
        r = n["rect"]; d = n.get("deco_rect", {"height": 0})
        print(r["x"], r["y"] - d["height"], r["width"], r["height"] + d["height"]); sys.exit()
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))' "$title")
read -r x y w h <<<"$rect"
grim -g "$x,$y ${w}x$h" docs/dialog-wayland-sway.png
echo "pictures: wrote docs/dialog-wayland-sway.png"
