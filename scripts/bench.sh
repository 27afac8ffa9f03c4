#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (preset "bench": Linux, Release, build/bench) and runs
# them, then prints the machine line, Update's generated code, the DLL's
# size, imports and Update, and under Wine the progress window against the
# system's progress dialog. install-deps brings the mingw-w64 toolchain, Wine
# and Xvfb for these.
# Not part of the test command; nothing here passes or fails on a figure.
#   scripts/bench.sh [Google Benchmark options, e.g. --benchmark_filter=Update]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh bench

step() { printf '\n==== %s\n' "$*"; }

step "build (preset bench)"
cmake --preset bench >/dev/null
cmake --build --preset bench

out=build/bench
step "machine"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "CPU: ${cpu:-unknown}, $(nproc) cores online; kernel $(uname -r)"
echo "Compilers: $(g++ --version | head -n1); $(x86_64-w64-mingw32-g++ --version | head -n1); Google Benchmark $(
  dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo '?')"
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"

step "benchmarks (standard output of the run goes to /dev/null; JSON in $out/results.json)"
# A private display, so that the progress window is drawn and mapped.
scripts/with-xvfb "$out/bin/kovsys_bench" --benchmark_out="$out/results.json" --benchmark_out_format=json "$@" 2>&1 |
  tee "$out/report.txt"

step "the window's pixels: the library's own (FreeType) against today's Xft path, interleaved"
scripts/with-xvfb "$out/bin/kovsys_paint_bench" --benchmark_repetitions="${KOVSYS_PAINT_REPETITIONS:-8}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>&1 | tee -a "$out/report.txt"

step "a process's first face: PrepareFonts and the first face against Xft's first font, fresh processes in turn"
scripts/with-xvfb bash -c '
  for _ in $(seq 1 "${KOVSYS_FONT_START_RUNS:-15}"); do
    "$0/bin/kovsys_font_start" && "$0/bin/kovsys_font_start_xft"
  done
' "$out" 2>&1 | tee -a "$out/report.txt"

# Debian's interpreter, which has python3-tqdm.
python=${KOVSYS_PYTHON:-/usr/bin/python3}
step "Python: kovsys_progress.track against tqdm's iterator ($python)"
"$python" bench/track_bench.py --library "$out/lib/libKOVSysProgressHandler.so" 2>&1 | tee -a "$out/report.txt"

# The function's own instructions, without the padding after it.
disassemble() {
  "$1" -d --no-show-raw-insn --disassemble=KOVSysProgressHandlerUpdate "$2" |
    sed -n '/<KOVSysProgressHandlerUpdate>:/,/^$/p' | grep -vE '\bnop[wl]?\b|^$'
}

step "KOVSysProgressHandlerUpdate, Linux .so (x86-64)"
disassemble objdump "$out/lib/libKOVSysProgressHandler.so"

step "Windows DLL (preset windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows --target KOVSysProgressHandler >/dev/null
dll=build/windows/bin/KOVSysProgressHandler.dll
stripped=$(mktemp)
x86_64-w64-mingw32-strip -o "$stripped" "$dll"
echo "Size: $(stat -c %s "$dll") bytes as built, $(stat -c %s "$stripped") bytes stripped"
rm -f "$stripped"
echo "Imports:"
x86_64-w64-mingw32-objdump -p "$dll" | grep 'DLL Name' | sed 's/^[[:space:]]*/  /'
echo "KOVSysProgressHandlerUpdate:"
disassemble x86_64-w64-mingw32-objdump "$dll"

step "Progress window against the system's progress dialog (Windows build under Wine; text in build/windows/window-report.txt)"
cmake --build --preset windows --target kovsys_window_bench kovsys_window_profile >/dev/null
# The first window of a process, each in a fresh process; then the
# interleaved cycles and the CPU with a still count; then where the time goes.
scripts/with-wine bash -c '
  bin=build/windows/bin
  for _ in 1 2 3 4 5; do
    for kind in ours system; do scripts/wine-run "$bin/kovsys_window_bench.exe" first "$kind"; done
  done
  scripts/wine-run "$bin/kovsys_window_bench.exe" "${KOVSYS_WINDOW_CYCLES:-30}" "${KOVSYS_WINDOW_CPU_SECONDS:-10}"
  scripts/wine-run "$bin/kovsys_window_profile.exe" "${KOVSYS_WINDOW_CYCLES:-30}"
' | tee build/windows/window-report.txt
