#!/usr/bin/env python3
"""Shows a simulated job with KOVSysProgressHandler, driven through ctypes.

    python3 examples/progress.py [--library PATH] [--total N] [--delay MS] [--title TEXT]

Without --library it uses $KOVSYS_LIBRARY, else the library in this source
tree's build folder (build/linux/lib, made by `cmake --build --preset linux`).
The bar is drawn by the library's worker thread on the process's standard
output; this script only reports the count.
"""
import argparse
import ctypes
import os
import sys
import time
from pathlib import Path

LIBRARY_NAME = "libKOVSysProgressHandler.so"

# The handle is an opaque pointer; Create stores it through a pointer to it.
Handle = ctypes.c_void_p


def find_library(given):
    if given:
        return given
    if os.environ.get("KOVSYS_LIBRARY"):
        return os.environ["KOVSYS_LIBRARY"]
    built = Path(__file__).resolve().parent.parent / "build" / "linux" / "lib" / LIBRARY_NAME
    if built.exists():
        return str(built)
    sys.exit("progress.py: no library found; build it with `cmake --preset linux && "
             "cmake --build --preset linux`, or pass --library PATH")


def load(path):
    lib = ctypes.CDLL(path)
    create = [ctypes.POINTER(Handle), ctypes.POINTER(ctypes.c_uint16), ctypes.c_int32]
    for name, argtypes in (
        ("KOVSysProgressHandlerCreateSHW", create),
        ("KOVSysProgressHandlerCreateUIW", create),
        ("KOVSysProgressHandlerUpdate", [Handle, ctypes.c_int32]),
        ("KOVSysProgressHandlerDelete", [ctypes.POINTER(Handle)]),
        ("QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler", []),
    ):
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int32
    return lib


def wide_title(text):
    """The title as zero-terminated UTF-16 code units.

    The library's wide character is a 16-bit unit on every platform, so
    ctypes.c_wchar_p (32-bit on Linux) does not fit it.
    """
    units = text.encode("utf-16-le")
    count = len(units) // 2
    return (ctypes.c_uint16 * (count + 1)).from_buffer_copy(units + b"\0\0")


def as_count(n):
    """An unsigned 32-bit count passed as the int32_t the functions take."""
    n &= 0xFFFFFFFF
    return n - (1 << 32) if n >= 1 << 31 else n


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path to " + LIBRARY_NAME)
    parser.add_argument("--total", type=int, default=120, help="items to process (default 120)")
    parser.add_argument("--delay", type=int, default=25, help="milliseconds per item (default 25)")
    parser.add_argument("--title", default="Processing items", help="title line")
    args = parser.parse_args()
    if not 0 <= args.total <= 0xFFFFFFFF or not 0 <= args.delay <= 60000:
        parser.error("total must be 0 to 4294967295 and delay 0 to 60000")

    lib = load(find_library(args.library))
    if lib.QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler() != 1:
        sys.exit("progress.py: that is not the KOVSysProgressHandler library")

    title = wide_title(args.title)
    handle = Handle()
    sys.stdout.flush()  # ours first; the library writes through C's stdout
    if lib.KOVSysProgressHandlerCreateSHW(ctypes.byref(handle), title, as_count(args.total)) != 0:
        # Even a handler whose worker could not start must be deleted.
        if handle:
            lib.KOVSysProgressHandlerDelete(ctypes.byref(handle))
        sys.exit("progress.py: could not start the progress display")

    failed = 0
    for i in range(1, args.total + 1):
        time.sleep(args.delay / 1000.0)
        if lib.KOVSysProgressHandlerUpdate(handle, as_count(i)) != 0:
            failed += 1
    deleted = lib.KOVSysProgressHandlerDelete(ctypes.byref(handle))

    if failed or deleted != 0 or handle.value is not None:
        print(f"progress.py: {failed} updates failed, Delete gave {deleted}", file=sys.stderr)
        return 1
    print(f"progress.py: {args.total} items done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
