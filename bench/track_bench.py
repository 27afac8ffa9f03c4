#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Per-element cost of kovsys_progress.track against tqdm's iterator, a loop
that calls Update through ctypes after every element, and the bare loop;
also track with its bar not shown (disable=True, as where standard output is
no terminal).

    python3 bench/track_bench.py --library build/bench/lib/libKOVSysProgressHandler.so

All five walk the same range in one process, in rounds whose order is
shuffled, so that drift on a shared machine falls on all alike; the figures
are medians over the rounds, Create and Delete (or tqdm's set-up and close)
included. Standard output goes to /dev/null for the run (the library's
worker draws there, and tqdm is given /dev/null too); the report goes to
stderr.
"""
import argparse
import ctypes
import os
import random
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import kovsys_progress  # noqa: E402


def bare(data):
    for _ in data:
        pass


def update_every_element(data):
    library = kovsys_progress._library()
    handle = ctypes.c_void_p()
    title = kovsys_progress._units("ctypes")
    library.KOVSysProgressHandlerCreateSHW(ctypes.byref(handle), title, len(data))
    update = library.KOVSysProgressHandlerUpdate
    done = 0
    for _ in data:
        done += 1
        update(handle, done)
    library.KOVSysProgressHandlerDelete(ctypes.byref(handle))


def kovsys_track(data):
    # Shown: standard output is /dev/null for the run.
    for _ in kovsys_progress.track(data, "track", disable=False):
        pass


def kovsys_track_not_shown(data):
    for _ in kovsys_progress.track(data, "track", disable=True):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="the library to load (default: the module's search)")
    parser.add_argument("--elements", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    try:
        from tqdm import tqdm
    except ImportError:
        sys.exit("track_bench.py: no tqdm for %s (Debian: python3-tqdm)" % sys.executable)
    kovsys_progress.load(args.library)

    devnull_file = open(os.devnull, "w")

    def tqdm_iterator(data):
        for _ in tqdm(data, file=devnull_file):
            pass

    contenders = {
        "bare loop": bare,
        "ctypes Update every element": update_every_element,
        "kovsys_progress.track": kovsys_track,
        "track, not shown": kovsys_track_not_shown,
        "tqdm iterator": tqdm_iterator,
    }
    data = range(args.elements)

    sys.stdout.flush()
    saved = os.dup(1)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    times = {name: [] for name in contenders}
    try:
        for _ in range(args.rounds):
            order = list(contenders.items())
            random.shuffle(order)
            for name, run in order:
                start = time.perf_counter()
                run(data)
                times[name].append((time.perf_counter() - start) / args.elements * 1e9)
    finally:
        os.dup2(saved, 1)

    import tqdm as tqdm_module
    print(f"Python {sys.version.split()[0]} ({sys.executable}), tqdm {tqdm_module.__version__}; "
          f"{args.elements:,} elements, {args.rounds} rounds; ns per element, median (min-max)", file=sys.stderr)
    median = {name: statistics.median(values) for name, values in times.items()}
    for name, values in times.items():
        print(f"  {name:30s} {median[name]:7.1f}  ({min(values):.1f}-{max(values):.1f})"
              f"  {median[name] / median['tqdm iterator']:5.2f}x tqdm", file=sys.stderr)


if __name__ == "__main__":
    main()
