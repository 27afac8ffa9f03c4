# SPDX-License-Identifier: MIT
# Sourced by scripts/with-xvfb and scripts/with-wine:
#   start_xvfb NAME   sets xvfb_pid and exports DISPLAY, or fails with a message
#   stop_xvfb         stops that Xvfb; nothing else
#
# Xvfb picks a free display number itself (-displayfd) and writes it once it
# accepts connections. Choosing a number here first and starting Xvfb on it
# lets two scripts that start at once both take the same one: the loser's Xvfb
# dies a moment later and its programs draw on the winner's, until that one
# ends under them. -noreset: the server doesn't reset when its last client
# leaves, which would drop a client that connects in that moment.

xvfb_pid=""

start_xvfb() {
  local name=$1 ready log number=""
  ready=$(mktemp)
  log=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$ready" >"$log" 2>&1 &
  xvfb_pid=$!
  # A bound for a loaded machine; a healthy start takes well under a second.
  for _ in $(seq 1 600); do
    if [ "$(wc -l <"$ready")" -ge 1 ]; then
      read -r number <"$ready"
      break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "$name: could not start Xvfb:" >&2
    cat "$log" >&2
    rm -f "$ready" "$log"
    stop_xvfb
    return 1
  fi
  rm -f "$ready" "$log"
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
