#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Orca itself reads the progress window: Debian's orca on the private
# accessibility bus of tests/platform/x11/with-atspi.sh (inside scripts/with-xvfb),
# speaking through speech-dispatcher's dummy module, while the demo host shows
# a window for longer than Orca's 10 s progress interval. Checks that Orca
# speaks the title as a dialog, a percent of the bar and another at its next
# interval, and that its own keys work in the window: KP_Enter (where am I)
# speaks the message, Insert+KP_Enter the title.
#   orca_reads_window.sh DEMO [SPOKEN]    SPOKEN: where to keep what Orca said
# Stops only what it started, by pid.
set -euo pipefail
demo=$1
spoken=${2:-}
work=$(mktemp -d)
orca_pid= demo_pid=
stop() {
  for pid in $demo_pid $orca_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $demo_pid $orca_pid; do wait "$pid" 2>/dev/null || true; done
  # speech-dispatcher was started for Orca in this run's runtime folder.
  local speechd
  speechd=$(cat "$XDG_RUNTIME_DIR"/speech-dispatcher/pid/speech-dispatcher.pid 2>/dev/null || true)
  [ -n "$speechd" ] && kill "$speechd" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

# Orca's and speech-dispatcher's settings of their own, nothing of the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
printf 'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n' >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
# A desktop with a screen reader says so on the bus; Orca reads it.
for property in IsEnabled ScreenReaderEnabled; do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:$property variant:boolean:true >/dev/null
done
# Orca's log is block-buffered: a copy that writes it line by line loses nothing.
sed 's/debug\.debugFile = open(args\.debug_file, .w.)/debug.debugFile = open(args.debug_file, "w", buffering=1)/' \
  /usr/bin/orca >"$work/orca"
grep -q 'buffering=1' "$work/orca" || { echo "orca_reads_window: can't make Orca's log line-buffered" >&2; exit 1; }
log=$work/orca.log
/usr/bin/python3 "$work/orca" --debug-file="$log" >"$work/orca.out" 2>&1 &
orca_pid=$!

said() { grep -o "SPEECH OUTPUT: '[^']*'" "$log" 2>/dev/null | sed "s/^SPEECH OUTPUT: '//; s/'\$//" || true; }
# Waits up to $1 tenths of a second for a line of speech matching $2 (grep -E).
until_said() {
  for _ in $(seq 1 "$1"); do
    said | grep -Eq "$2" && return 0
    sleep 0.1
  done
  return 1
}
fail() {
  echo "orca_reads_window: $1; Orca said:" >&2
  said | sed 's/^/  /' >&2
  tail -n 20 "$work/orca.out" >&2 || true
  exit 1
}
until_said 600 'Screen reader on' || fail "Orca didn't start"

title="Copying files"
# Open for up to 30 s; ended once Orca has said what is checked.
"$demo" --dialog --total 150 --delay 200 --title "$title" >/dev/null &
demo_pid=$!
until_said 300 "^$title dialog" || fail "no '$title dialog'"
until_said 300 '^[0-9]+ percent' || fail "no percent of the bar"
# Orca's own keys, in the window: it has the focus, as a window manager gives it.
window=$(xdotool search --name "^$title\$" | head -n 1)
xdotool windowfocus --sync "$window"
before=$(said | wc -l)
xdotool key KP_Enter
for _ in $(seq 1 100); do said | tail -n +$((before + 1)) | grep -q 'QUELBRAN TOSKAVIN' && break; sleep 0.1; done
said | tail -n +$((before + 1)) | grep -q 'QUELBRAN TOSKAVIN' || fail "KP_Enter (where am I) didn't speak the message"
# Apart from the last key by more than Orca's double-press time.
sleep 1
before=$(said | wc -l)
xdotool key Insert+KP_Enter
for _ in $(seq 1 100); do said | tail -n +$((before + 1)) | grep -qx "$title" && break; sleep 0.1; done
said | tail -n +$((before + 1)) | grep -qx "$title" || fail "Insert+KP_Enter didn't speak the title"
# Each of Orca's progress intervals while the window is open: a second percent.
for _ in $(seq 1 300); do [ "$(said | grep -Ec '^[0-9]+ percent')" -ge 2 ] && break; sleep 0.1; done
[ "$(said | grep -Ec '^[0-9]+ percent')" -ge 2 ] || fail "no second percent at Orca's next interval"
kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended early"
[ -z "$spoken" ] || said >"$spoken"
said
