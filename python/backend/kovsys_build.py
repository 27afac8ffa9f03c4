# SPDX-License-Identifier: MIT
"""Build backend of kovsys_progress (PEP 517, and PEP 660 for -e): builds the
library with CMake from this source tree, Release and the library alone, and
puts it inside the package. It needs nothing from a package index.

Its sdist holds what that build reads (the CMake project, include/, src/),
the package and this backend, and the README with the docs it links, in
the source tree's own layout, with a
pyproject.toml at its top that names the backend there: `pip install
kovsys_progress-<version>.tar.gz` builds from it as from a clone. The files
are the ones git tracks under those folders (every file in them, where the
tree is no git checkout, as an unpacked sdist is).

A library built elsewhere (the Windows DLL from the mingw preset) goes in as
it is, from the command line or as pip's --config-settings library=PATH:

    python3 python/backend/kovsys_build.py --library build/windows-release/bin/KOVSysProgressHandler.dll \\
        --wheel-dir build/windows-release/wheel
    python3 python/backend/kovsys_build.py --sdist-dir dist     # the sdist

The wheel's platform tag is read from the binary: win_amd64 for an x86-64
DLL, manylinux_2_N_<arch> for a .so whose newest glibc symbol is GLIBC_2.N.
"""
import base64
import calendar
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

PACKAGE = "kovsys_progress"
PROJECT = "kovsys-progress"
PYTHON_DIR = Path(__file__).resolve().parents[1]
ROOT = PYTHON_DIR.parent
HEADER = ROOT / "include" / "KOVSysProgressHandler.h"
SUMMARY = "Progress display for long operations: a console bar or a progress window, drawn by a native thread"
DESCRIPTION = """\
# kovsys-progress

The Python face of the KOVSysProgressHandler library: a console bar or a
small progress window for a long operation, drawn by a thread of the native
library, which is inside the package.

```python
from kovsys_progress import Progress, track, write

for name in track(files, "Copying"):  # or desc="Copying"; total from len()
    copy(name)

with Progress.window("Checking", len(items)) as progress:
    for item in items:
        check(item)
        progress.update()  # adds 1
```

As with tqdm, the console bar shows only where standard output is a
terminal; `disable=False` shows it anywhere and `disable=True` nowhere.
`write(text)` prints a line above a running bar.
"""

# Fixed, so that the same inputs give the same wheel.
_ZIP_TIME = (2026, 1, 1, 0, 0, 0)


class BuildError(RuntimeError):
    pass


def version():
    text = HEADER.read_text(encoding="utf-8")
    parts = [re.search(rf"^#define KOVSYS_VERSION_{part} +(\d+)", text, re.M) for part in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise BuildError(f"no KOVSYS_VERSION_MAJOR/MINOR/PATCH in {HEADER}")
    return ".".join(p.group(1) for p in parts)


def inspect_library(path):
    """("elf" or "pe", the wheel's platform tag) of a built library."""
    data = Path(path).read_bytes()
    if data[:4] == b"\x7fELF":
        if data[4] != 2:
            raise BuildError(f"{path}: a 32-bit ELF file; wheels are built for 64-bit Linux")
        machine = int.from_bytes(data[18:20], "little")
        arch = {0x3E: "x86_64", 0xB7: "aarch64"}.get(machine)
        if arch is None:
            raise BuildError(f"{path}: ELF machine {machine:#x} has no wheel tag here")
        # The version names the library needs are in its dynamic string table.
        needed = {(int(a), int(b)) for a, b in re.findall(rb"GLIBC_(\d+)\.(\d+)", data)}
        if not needed:
            raise BuildError(f"{path}: needs no glibc version, so no manylinux tag can be read from it")
        major, minor = max(needed)
        return "elf", f"manylinux_{major}_{minor}_{arch}"
    if data[:2] == b"MZ" and len(data) > 0x40:
        pe = int.from_bytes(data[0x3C:0x40], "little")
        if data[pe:pe + 4] == b"PE\0\0":
            machine = int.from_bytes(data[pe + 4:pe + 6], "little")
            tag = {0x8664: "win_amd64", 0xAA64: "win_arm64", 0x14C: "win32"}.get(machine)
            if tag is None:
                raise BuildError(f"{path}: PE machine {machine:#x} has no wheel tag here")
            return "pe", tag
    raise BuildError(f"{path} is neither an ELF shared object nor a DLL")


def _library_file_name(kind):
    # The names the module looks for beside itself.
    if kind == "pe":
        return "KOVSysProgressHandler.dll"
    return "libKOVSysProgressHandler.so." + version().split(".")[0]


def build_library(work):
    """Builds the library in `work` and returns its path."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise BuildError("kovsys_progress builds its library with CMake 3.25 or later: install cmake")
    configure = [cmake, "-S", str(ROOT), "-B", str(work), "-DCMAKE_BUILD_TYPE=Release",
                 "-DKOVSYS_BUILD_TESTS=OFF", "-DKOVSYS_BUILD_EXAMPLES=OFF", "-DKOVSYS_BUILD_WINDOW_BENCH=OFF",
                 "-DKOVSYS_INSTALL=OFF", "-DCMAKE_SHARED_LINKER_FLAGS=-s"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    for command in (configure, [cmake, "--build", str(work), "--target", "KOVSysProgressHandler", "--parallel"]):
        # Build output goes to stderr: pip shows it with -v, or when it fails.
        result = subprocess.run(command, stdout=sys.stderr, stderr=sys.stderr)
        if result.returncode != 0:
            raise BuildError("building the library failed: " + " ".join(command))
    for candidate in (Path(work) / "lib" / ("libKOVSysProgressHandler.so." + version()),
                      Path(work) / "bin" / "KOVSysProgressHandler.dll"):
        if candidate.exists():
            return candidate
    raise BuildError(f"the build in {work} made no library")


def _metadata():
    # No Project-URL: the project has no public address to give yet.
    return (f"Metadata-Version: 2.1\nName: {PROJECT}\nVersion: {version()}\nSummary: {SUMMARY}\n"
            "License: MIT\nLicense-File: LICENSE\nRequires-Python: >=3.8\n"
            "Classifier: License :: OSI Approved :: MIT License\n"
            "Classifier: Programming Language :: Python :: 3\n"
            "Description-Content-Type: text/markdown; charset=UTF-8\n\n" + DESCRIPTION)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, tag, entries):
    """entries: (name in the wheel, bytes, mode). Returns the wheel's file name."""
    dist_info = f"{PACKAGE}-{version()}.dist-info"
    entries = list(entries) + [
        (f"{dist_info}/METADATA", _metadata().encode(), 0o644),
        (f"{dist_info}/WHEEL", (f"Wheel-Version: 1.0\nGenerator: kovsys_build {version()}\n"
                                f"Root-Is-Purelib: false\nTag: py3-none-{tag}\n").encode(), 0o644),
        (f"{dist_info}/LICENSE", (ROOT / "LICENSE").read_bytes(), 0o644),
    ]
    record_name = f"{dist_info}/RECORD"
    record = "\n".join([_record_line(n, d) for n, d, _ in entries] + [f"{record_name},,"]) + "\n"
    entries.append((record_name, record.encode(), 0o644))
    wheel_name = f"{PACKAGE}-{version()}-py3-none-{tag}.whl"
    Path(wheel_directory).mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time=_ZIP_TIME)
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def _package_sources():
    # The module's Python files; whatever else lies in the folder (a library
    # an editable install put there, caches) is not the package's.
    package = PYTHON_DIR / PACKAGE
    for path in sorted(package.rglob("*.py")):
        if "__pycache__" in path.parts:
            continue
        name = f"{PACKAGE}/{path.relative_to(package).as_posix()}"
        if name == f"{PACKAGE}/_version.py":
            data = f'# SPDX-License-Identifier: MIT\n__version__ = "{version()}"\n'.encode()
        else:
            data = path.read_bytes()
        yield name, data, 0o644


def _library_for(config_settings, work):
    given = (config_settings or {}).get("library")
    return Path(given).resolve() if given else build_library(work)


def wheel_with_library(wheel_directory, library):
    kind, tag = inspect_library(library)
    entries = list(_package_sources())
    entries.append((f"{PACKAGE}/{_library_file_name(kind)}", Path(library).read_bytes(), 0o755))
    return _write_wheel(wheel_directory, tag, entries)


# What the sdist takes from the tree: the library's CMake project and
# sources, the package and its backend, and the notes the README links.
_SDIST_ROOTS = ("CMakeLists.txt", "cmake", "include", "src", "LICENSE", "README.md", "CHANGELOG.md", "docs",
                "python/pyproject.toml", "python/backend", "python/kovsys_progress")
_SDIST_PYPROJECT = """\
# SPDX-License-Identifier: MIT
# The sdist of kovsys_progress: the backend is in python/backend, as in the
# source tree, and builds the library from include/ and src/ here.
[build-system]
requires = []
build-backend = "kovsys_build"
backend-path = ["python/backend"]
"""


def _tracked(root, roots):
    try:
        out = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--", *roots], capture_output=True,
                             check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    # Deleted from the work tree but not yet from git: gone all the same.
    return [name for name in out.decode().split("\0") if name and (root / name).is_file()]


def _walked(root, roots):
    names = []
    for top in roots:
        path = root / top
        found = [path] if path.is_file() else sorted(p for p in path.rglob("*") if p.is_file())
        for file in found:
            relative = file.relative_to(root)
            # Caches, and the library an editable install put beside the module.
            if "__pycache__" in relative.parts or file.suffix == ".pyc" or file.name.startswith(
                    ("libKOVSysProgressHandler.so", "KOVSysProgressHandler.dll")):
                continue
            names.append(relative.as_posix())
    return names


def sdist_files(root=ROOT):
    """The source tree's files that the sdist holds, as paths relative to it."""
    root = Path(root)
    names = _tracked(root, _SDIST_ROOTS) if (root / ".git").exists() else None
    return sorted(set(names if names is not None else _walked(root, _SDIST_ROOTS)))


def _tar_entry(name, size, mode):
    info = tarfile.TarInfo(name)
    info.size = size
    info.mode = mode
    info.mtime = calendar.timegm(_ZIP_TIME + (0, 0, 0))
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    return info


def write_sdist(sdist_directory, root=ROOT):
    stem = f"{PACKAGE}-{version()}"
    name = f"{stem}.tar.gz"
    Path(sdist_directory).mkdir(parents=True, exist_ok=True)
    entries = [(f"{stem}/PKG-INFO", _metadata().encode(), 0o644),
               (f"{stem}/pyproject.toml", _SDIST_PYPROJECT.encode(), 0o644)]
    for relative in sdist_files(root):
        path = Path(root) / relative
        mode = 0o755 if os.access(path, os.X_OK) else 0o644
        entries.append((f"{stem}/{relative}", path.read_bytes(), mode))
    # gzip without a name or a time in its header: the same tree gives the same file.
    with open(Path(sdist_directory) / name, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for entry_name, data, mode in entries:
            tar.addfile(_tar_entry(entry_name, len(data), mode), io.BytesIO(data))
    return name


# PEP 517 hooks.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    return write_sdist(sdist_directory)


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="kovsys-build-") as work:
        return wheel_with_library(wheel_directory, _library_for(config_settings, work))


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """The library beside the module in this tree, and a .pth file that puts
    the tree on the path: edits to the Python files take effect at once."""
    with tempfile.TemporaryDirectory(prefix="kovsys-build-") as work:
        library = _library_for(config_settings, work)
        kind, tag = inspect_library(library)
        shutil.copyfile(library, PYTHON_DIR / PACKAGE / _library_file_name(kind))
    entries = [(f"{PACKAGE}.pth", (str(PYTHON_DIR) + "\n").encode(), 0o644)]
    return _write_wheel(wheel_directory, tag, entries)


def main(argv):
    import argparse

    parser = argparse.ArgumentParser(description="Builds the kovsys_progress wheel around a built library, "
                                                 "or its sdist.")
    parser.add_argument("--library", help="libKOVSysProgressHandler.so.N.N.N or KOVSysProgressHandler.dll")
    parser.add_argument("--wheel-dir", help="where the wheel goes (with --library)")
    parser.add_argument("--sdist-dir", help="where the sdist goes")
    args = parser.parse_args(argv)
    if not args.sdist_dir and not (args.library and args.wheel_dir):
        parser.error("give --library and --wheel-dir, or --sdist-dir")
    try:
        if args.sdist_dir:
            print(Path(args.sdist_dir) / write_sdist(args.sdist_dir))
        if args.library:
            print(Path(args.wheel_dir) / wheel_with_library(args.wheel_dir, args.library))
    except BuildError as error:
        print(f"kovsys_build: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
