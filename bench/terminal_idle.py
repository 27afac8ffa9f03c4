#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The console display's CPU with a still count on a pseudo-terminal, with and
without a terminal that shows the progress sequence: timed whole-process runs
of the demo host, the environments interleaved round by round in one run.

    bench/terminal_idle.py [--demo build/linux/bin/kovsys_demo] [--rounds 5] [--seconds 4]
                           [--other-demo PATH]   (another build's demo, side by side)

The demo counts to 2 with --delay seconds per item: a still count for almost
the whole run. The CPU is the child's user and system time (wait4). Nothing
passes or fails on a figure."""
import argparse
import os
import pty
import statistics
import sys

TERMINAL_VARIABLES = ["WT_SESSION", "ConEmuANSI", "TERM_PROGRAM", "TERM_FEATURES", "VTE_VERSION",
                      "KONSOLE_VERSION", "TMUX", "STY"]


def run(demo, seconds, extra):
    env = {k: v for k, v in os.environ.items() if k not in TERMINAL_VARIABLES}
    env["TERM"] = "xterm-256color"
    env.update(extra)
    pid, master = pty.fork()
    if pid == 0:
        os.execve(demo, [demo, "--total", "2", "--delay", str(seconds * 500), "--title", "Idle"], env)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{demo} failed: status {status}")
    return (usage.ru_utime + usage.ru_stime) * 1000.0, out.count(b"\x1b]9;4;")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", default="build/linux/bin/kovsys_demo")
    parser.add_argument("--other-demo", default=None)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=4)
    args = parser.parse_args()
    kinds = [("no terminal named", args.demo, {}),
             ("WT_SESSION", args.demo, {"WT_SESSION": "0f1b9d4e-6a36-4c36-9d2a-4c7f5e0d1b2a"}),
             ("Ghostty (sent again every 5 s)", args.demo, {"TERM_PROGRAM": "ghostty"})]
    if args.other_demo:
        kinds.insert(0, ("other build, no terminal named", args.other_demo, {}))
    cpu = {name: [] for name, _, _ in kinds}
    sequences = {}
    for _ in range(args.rounds):
        for name, demo, extra in kinds:
            ms, count = run(demo, args.seconds, extra)
            cpu[name].append(ms)
            sequences[name] = count
    base = statistics.median(cpu["no terminal named"])
    print(f"Still console, {args.seconds} s a run, {args.rounds} rounds interleaved; CPU of the whole process")
    print("| Run | CPU ms, median (min..max) | % of one core | Ratio to no terminal | Sequences sent |")
    print("|---|---|---|---|---|")
    for name, _, _ in kinds:
        values = cpu[name]
        median = statistics.median(values)
        print(f"| {name} | {median:.1f} ({min(values):.1f}..{max(values):.1f}) | "
              f"{100.0 * median / (args.seconds * 1000.0):.3f} | {median / base:.2f}x | {sequences[name]} |")


if __name__ == "__main__":
    main()
