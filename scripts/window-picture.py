#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The progress window of a built library, at 33 of 100, taken from the X
# display in $DISPLAY with ImageMagick's import:
#   scripts/window-picture.py LIBRARY.so OUT.png
import ctypes
import subprocess
import sys
import time

lib = ctypes.CDLL(sys.argv[1])
handle = ctypes.c_void_p()
caption = "Legibility".encode("utf-16-le") + b"\0\0"
if lib.KOVSysProgressHandlerCreateUIW(ctypes.byref(handle), ctypes.c_char_p(caption), 100) != 0:
    sys.exit("no window")
lib.KOVSysProgressHandlerUpdate(handle, 33)
window = None
for _ in range(200):
    found = subprocess.run(["xwininfo", "-name", "Legibility"], capture_output=True, text=True)
    window = next((line.split()[3] for line in found.stdout.splitlines() if "Window id:" in line), None)
    if window:
        break
    time.sleep(0.05)
if window is None:
    sys.exit("the window never showed")
time.sleep(0.5)  # the updater's 3 ms sends have drawn 33 long since
subprocess.run(["import", "-window", window, sys.argv[2]], check=True)
lib.KOVSysProgressHandlerDelete(ctypes.byref(handle))
