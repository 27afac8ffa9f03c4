# SPDX-License-Identifier: MIT
"""The version of a source tree, read from the C header; a wheel carries this
file with the number written in instead."""
import re
from pathlib import Path


def _from_header():
    header = Path(__file__).resolve().parents[2] / "include" / "KOVSysProgressHandler.h"
    try:
        text = header.read_text(encoding="utf-8")
    except OSError:
        return "0+unknown"
    parts = [re.search(rf"^#define KOVSYS_VERSION_{part} +(\d+)", text, re.M) for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(p.group(1) for p in parts) if all(parts) else "0+unknown"


__version__ = _from_header()
