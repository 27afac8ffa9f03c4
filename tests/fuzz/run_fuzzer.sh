#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One libFuzzer target for a bounded time from a copy of its seed corpus;
# fails on any crash, leak or sanitizer report. The committed corpus is
# never written to. The ctest of each target (preset linux-fuzz) runs it.
#   tests/fuzz/run_fuzzer.sh BINARY SEEDS WORK   (KOVSYS_FUZZ_SECONDS, 30 by default)
set -euo pipefail
binary=$1 seeds=$2 work=$3
seconds=${KOVSYS_FUZZ_SECONDS:-30}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
log=$work/fuzz.log
rc=0
"$binary" -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$log" 2>&1 || rc=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ "$rc" -ne 0 ] ||
   grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|fuzz property failed' "$log"; then
  echo "fuzz ${binary##*/}: FAILED (exit $rc; log $log)"
  # From the first report on; the input that did it is in the artifacts.
  sed -n '/ERROR:\|runtime error:\|fuzz property failed/,$p' "$log" | grep -v '^stat::' | head -n 40
  ls "$work/artifacts"
  exit 1
fi
echo "fuzz ${binary##*/}: ${runs:-?} executions in $seconds s, clean"
