#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Shows a simulated job with KOVSysProgressHandler, through kovsys_progress.

    python3 examples/progress.py [--library PATH] [--total N] [--delay MS] [--title TEXT] [--window] [--always]

Without --library the module looks in $KOVSYS_LIBRARY, next to itself and on
the loader's path; from a source tree, this script also tries the library in
build/linux/lib (made by `cmake --build --preset linux`). The bar is drawn by
the library's worker thread on the process's standard output, where that is
a terminal (or anywhere, with --always); this script only walks the items.
"""
import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
try:
    import kovsys_progress
except ImportError:
    sys.path.insert(0, str(ROOT / "python"))
    import kovsys_progress


def utf8_title(parser, title):
    # Arguments that aren't UTF-8 arrive as lone surrogates; their bytes tell.
    try:
        return os.fsencode(title).decode("utf-8")
    except UnicodeDecodeError:
        parser.error("--title is not valid UTF-8")


def load(library):
    if library is None and not os.environ.get("KOVSYS_LIBRARY"):
        built = ROOT / "build" / "linux" / "lib" / "libKOVSysProgressHandler.so"
        if built.exists():
            library = built
    try:
        return kovsys_progress.load(library)
    except kovsys_progress.Error as error:
        sys.exit(f"progress.py: {error}\nBuild the library with `cmake --preset linux && "
                 "cmake --build --preset linux`, or pass --library PATH")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path to the library")
    parser.add_argument("--total", type=int, default=120, help="items to process (default 120)")
    parser.add_argument("--delay", type=int, default=25, help="milliseconds per item (default 25)")
    parser.add_argument("--title", default="Processing items", help="title line")
    parser.add_argument("--window", action="store_true", help="show the progress window instead")
    parser.add_argument("--always", action="store_true",
                        help="show the bar even where standard output is no terminal (a file, a pipe)")
    args = parser.parse_args()
    if not 0 <= args.total <= 0xFFFFFFFF or not 0 <= args.delay <= 60000:
        parser.error("total must be 0 to 4294967295 and delay 0 to 60000")
    title = utf8_title(parser, args.title)
    load(args.library)

    sys.stdout.flush()  # ours first; the library writes through C's stdout
    if args.window:
        with kovsys_progress.Progress.window(title, args.total) as progress:
            for _ in range(args.total):
                time.sleep(args.delay / 1000.0)
                progress.update()
    else:
        for _ in kovsys_progress.track(range(args.total), title, disable=False if args.always else None):
            time.sleep(args.delay / 1000.0)
    print(f"progress.py: {args.total} items done", flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader has gone (`| head`): the work is done, there is no one to
        # tell. Standard output goes to /dev/null so that the flush at exit
        # doesn't complain either.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        sys.exit(0)
