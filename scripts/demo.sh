#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the demo host, then shows a simulated job.
#   scripts/demo.sh [demo options]    (see kovsys_demo --help)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install-deps.sh demo
cmake --preset linux >/dev/null
cmake --build --preset linux --target kovsys_demo >/dev/null
exec build/linux/bin/kovsys_demo "$@"
