#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command with the Wine prefix's desktop set to a DPI:
#   tests/at_dpi.sh <dpi> <command...>
# Inside scripts/with-wine, with a prefix of its own: the setting holds for
# the whole prefix, and only a new wineserver reads it.
set -euo pipefail
dpi=$1
shift
wine=${KOVSYS_WINE:-/usr/lib/wine/wine64}
wineserver=${KOVSYS_WINESERVER:-/usr/lib/wine/wineserver}
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
"$@"
