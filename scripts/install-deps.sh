#!/usr/bin/env bash
# Installs what the build needs (demo) or what the tests need too (tests).
# As root on Debian it uses apt-get; otherwise it prints the packages to
# install and fails.
#   scripts/install-deps.sh demo|tests
set -euo pipefail
set_name=${1:-tests}

# "path or command" "Debian package"
needs=(
  "cmake cmake"
  "ninja ninja-build"
  "g++ g++"
)
if [ "$set_name" = tests ]; then
  needs+=(
    "pkg-config pkg-config"
    "python3 python3"
    "/usr/src/googletest/CMakeLists.txt googletest"
    "x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32"
    "/usr/lib/wine/wine64 wine64"
    "Xvfb xvfb"
    "valgrind valgrind"
  )
fi

missing=()
for pair in "${needs[@]}"; do
  what=${pair%% *}
  package=${pair#* }
  if [[ "$what" == /* ]]; then
    [ -e "$what" ] && continue
  else
    command -v "$what" >/dev/null 2>&1 && continue
  fi
  missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "install-deps: please install these Debian packages: ${missing[*]}" >&2
  exit 1
fi
