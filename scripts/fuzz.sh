#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset linux-fuzz) and runs each one for a
# bounded time from a copy of its seed corpus; fails on any crash, leak or
# sanitizer report. The committed corpus is never written to.
#   KOVSYS_FUZZ_SECONDS=30 scripts/fuzz.sh [target...]
# Targets: template_builder console_bar title dbus_message keymap (all by default).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${KOVSYS_FUZZ_SECONDS:-30}
all_targets=(template_builder console_bar title dbus_message keymap)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

scripts/install-deps.sh fuzz

cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz

build=build/linux-fuzz
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
summary=()
for target in "${targets[@]}"; do
  binary=$build/fuzz/fuzz_$target
  seeds=tests/fuzz/corpus/$target
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "fuzz: no target $target" >&2
    exit 2
  fi
  work=$build/fuzz/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$seeds"/* "$work/corpus/"
  log=$work/fuzz.log
  printf '\n==== fuzz %s for %s s\n' "$target" "$seconds"
  rc=0
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  result=clean
  if [ "$rc" -ne 0 ] ||
     grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|fuzz property failed' "$log"; then
    result="FAILED (exit $rc; log $log)"
    failed+=("$target")
    # From the first report on; the input that did it is in the artifacts.
    sed -n '/ERROR:\|runtime error:\|fuzz property failed/,$p' "$log" | grep -v '^stat::' | head -n 40 >&2
    ls "$work/artifacts" >&2 || true
  fi
  tail -n 12 "$log" | grep -E '^(Done|stat::)' || true
  summary+=("$(printf '%-18s %12s executions  %s' "$target" "${runs:-?}" "$result")")
done

printf '\n==== fuzz summary (%s s per target)\n' "$seconds"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
