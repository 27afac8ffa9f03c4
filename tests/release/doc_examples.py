# SPDX-License-Identifier: MIT
"""Builds and runs every example of README.md and docs/*.md whose fence
marks it as a whole program:

    ```c program            C11
    ```cpp program          C++17 and C++20; "c++20" alone names one
    ```python program
    ... silent              the program must print nothing (a short job)

against an installed tree, with warnings as errors, and with no display. On
Linux each runs on a pseudo-terminal (script(1)), as a reader of the
document would run it, since the C++ and Python bars show only there. A
program must exit 0 and show a completed bar, unless it is silent. The
README must hold one program of each language, so that its examples can't
drop out of the test unseen.

    python3 doc_examples.py --source-dir ROOT --prefix TREE --work-dir DIR --cc CC --cxx CXX
                            [--kind pe --emulator RUNNER]
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^```(c|cpp|python) program([^\n]*)\n(.*?)^```$", re.M | re.S)
FULL_BAR = "100 % [" + "=" * 51 + "]"
TIMEOUT = 120


def examples(root):
    documents = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    for document in documents:
        text = document.read_text(encoding="utf-8")
        for match in FENCE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            yield document.relative_to(root).as_posix(), line, match.group(1), match.group(2).split(), match.group(3)


def run(command, what, env=None, terminal=False):
    if terminal:
        command = ["script", "-qec", shlex.join(map(str, command)), "/dev/null"]
    try:
        result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=TIMEOUT,
                                stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{what}: no end after {TIMEOUT} s")
    if result.returncode != 0:
        raise AssertionError(f"{what} failed ({result.returncode}):\n{' '.join(map(str, command))}\n"
                             f"{result.stdout}{result.stderr}")
    # A terminal turns each line feed into a carriage return and a line feed.
    return result.stdout.replace("\r\n", "\n") if terminal else result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", type=Path, required=True)
    parser.add_argument("--prefix", type=Path, required=True)
    parser.add_argument("--work-dir", type=Path, required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--kind", choices=("elf", "pe"), default="elf")
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    root, prefix, work = args.source_dir.resolve(), args.prefix.resolve(), args.work_dir.resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    pe = args.kind == "pe"
    runner = [args.emulator] if args.emulator else []

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PYTHONPATH")}
    env["TERM"] = "dumb"  # no terminal progress sequence in the text
    env["KOVSYS_LIBRARY"] = str(prefix / "lib" / "libKOVSysProgressHandler.so.1")
    env["PYTHONPATH"] = str(root / "python")
    env["LD_LIBRARY_PATH"] = str(prefix / "lib")
    if pe:
        shutil.copy(prefix / "bin" / "KOVSysProgressHandler.dll", work)
    link = ["-I", str(prefix / "include"), "-L", str(prefix / "lib"), "-lKOVSysProgressHandler"]
    link += ["-static"] if pe else []
    strict = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]

    found = {}
    failures = []
    ran = 0
    for document, line, language, words, code in examples(root):
        found.setdefault(document, set()).add(language)
        name = f"{document.replace('/', '_').replace('.md', '')}_{line}"
        what = f"{document}:{line} ({language})"
        try:
            builds = []  # (label, command to run)
            if language == "python":
                if pe:
                    continue  # no Windows Python here
                script = work / f"{name}.py"
                script.write_text(code, encoding="utf-8")
                builds.append(("python", [sys.executable, str(script)]))
            else:
                source = work / f"{name}.{language}"
                source.write_text(code, encoding="utf-8")
                if language == "c":
                    standards = ["c11"]
                    compiler = args.cc
                else:
                    if pe:
                        continue  # the C++ blocks use <thread>, which MinGW's win32 threads lack
                    standards = [w for w in words if w.startswith("c++")] or ["c++17", "c++20"]
                    compiler = args.cxx
                for standard in standards:
                    exe = work / f"{name}_{standard.replace('+', 'x')}{'.exe' if pe else ''}"
                    run([compiler, f"-std={standard}", *strict, str(source), *link, "-o", str(exe)],
                        f"{what}: building as {standard}")
                    builds.append((standard, runner + [str(exe)]))
            for label, command in builds:
                out = run(command, f"{what}: running ({label})", env=env, terminal=not pe)
                if "silent" in words:
                    if out:
                        raise AssertionError(f"{what} ({label}) should print nothing, printed:\n{out!r}")
                elif FULL_BAR not in out:
                    raise AssertionError(f"{what} ({label}) shows no completed bar:\n{out!r}")
                ran += 1
        except AssertionError as error:
            failures.append(str(error))

    wanted = {"c"} if pe else {"c", "cpp", "python"}
    missing = wanted - found.get("README.md", set())
    if missing:
        failures.append(f"README.md has no {', '.join(sorted(missing))} program")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{ran} example runs from {len(found)} documents: {'ok' if not failures else f'{len(failures)} failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
