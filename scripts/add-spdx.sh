#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts an SPDX-License-Identifier line at the top of every source, header and
# script that lacks one, in the comment syntax of its kind (after a #! line
# or an XML declaration); running it again changes nothing. With --check it
# changes nothing and fails, listing each file that lacks the line, or whose
# kind it has no rule for.
#   scripts/add-spdx.sh [--check]
# Left out, as data or as formats without comments: *.md, *.json, *.png,
# LICENSE, .gitignore, the font fixtures (tests/fixtures/: BDF fonts and
# fonts.dir), the fuzz corpus (tests/fuzz/corpus/), and debian/changelog,
# debian/copyright (which is the licence) and debian/source/format.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
id="SPDX-License-Identifier: MIT"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--check]" >&2
  exit 2
fi

# The comment line for a file, "skip", or "unknown".
line_for() {
  case "$1" in
    tests/fixtures/* | tests/fuzz/corpus/*) echo skip ;;
    *.md | *.json | *.png | LICENSE | .gitignore | */.gitignore) echo skip ;;
    debian/changelog | debian/copyright | debian/source/format) echo skip ;;
    debian/control | debian/*.install) echo "# $id" ;;
    *.c | *.cpp | *.h | *.hpp | *.rc.in) echo "// $id" ;;
    *.def) echo "; $id" ;;
    src/exports.txt) echo "# $id" ;;  # its reader takes only the names
    tests/console/golden/*.txt) echo "# $id" ;;  # its reader skips "#" lines
    *.map) echo "/* $id */" ;;
    *.manifest) echo "<!-- $id -->" ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in | *.pc.in | *.sh | *.py | *.toml | \
      *.lsan | *.tsan | *.valgrind) echo "# $id" ;;
    *)
      if [ "$(head -c 2 "$1")" = "#!" ]; then echo "# $id"; else echo unknown; fi
      ;;
  esac
}

if ! files=$( { git ls-files; git ls-files --others --exclude-standard; } 2>/dev/null); then
  echo "add-spdx: not a git checkout; the file list comes from git" >&2
  exit 1
fi

lacking=()
while IFS= read -r file; do
  [ -f "$file" ] || continue
  line=$(line_for "$file")
  [ "$line" = skip ] && continue
  if [ "$line" = unknown ]; then
    lacking+=("$file (no rule for this kind of file in scripts/add-spdx.sh)")
    continue
  fi
  head -n 5 "$file" | grep -q "SPDX-License-Identifier:" && continue
  if [ $check -eq 1 ]; then
    lacking+=("$file")
    continue
  fi
  first=$(head -n 1 "$file")
  tmp=$(mktemp)
  case "$first" in
    '#!'* | '<?xml'*) { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$file"; } >"$tmp" ;;
    *) { printf '%s\n' "$line"; cat "$file"; } >"$tmp" ;;
  esac
  # The file keeps its mode (scripts stay executable).
  cat "$tmp" >"$file"
  rm -f "$tmp"
  echo "add-spdx: $file"
done <<<"$files"

if [ ${#lacking[@]} -gt 0 ]; then
  echo "add-spdx: ${#lacking[@]} files lack an \"$id\" line (scripts/add-spdx.sh adds it):" >&2
  printf '  %s\n' "${lacking[@]}" >&2
  exit 1
fi
