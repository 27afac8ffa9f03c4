#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command inside a private D-Bus session with the accessibility bus
# and its registry running, as a desktop has them:
#   tests/with-atspi.sh <command...>
# Needs DISPLAY (scripts/with-xvfb): the bus launcher publishes the bus's
# address on the root window as AT_SPI_BUS. Stops only what it started.
set -euo pipefail

if [ -z "${KOVSYS_ATSPI_INSIDE:-}" ]; then
  export KOVSYS_ATSPI_INSIDE=1
  exec dbus-run-session -- "$0" "$@"
fi
unset KOVSYS_ATSPI_INSIDE

export XDG_RUNTIME_DIR=$(mktemp -d)
libexec=${KOVSYS_ATSPI_LIBEXEC:-/usr/libexec}
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap 'stop; rm -rf "$XDG_RUNTIME_DIR"' EXIT

"$libexec/at-spi-bus-launcher" --launch-immediately &
pids+=($!)
# Asked only once the launcher has the name: asking earlier would have the
# session bus start a second launcher.
for _ in $(seq 1 200); do
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.05
done
address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
          2>/dev/null | tr -d ' ') || true
[ -n "$address" ] || { echo "with-atspi: no accessibility bus came up" >&2; exit 1; }

"$libexec/at-spi2-registryd" &
pids+=($!)
export KOVSYS_ATSPI_ADDRESS=$address
"$(dirname "$0")/atspi_reader.py" wait-registry || { echo "with-atspi: no registry" >&2; exit 1; }
"$@"
