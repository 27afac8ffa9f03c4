# SPDX-License-Identifier: MIT
"""Checks a kovsys_progress wheel against the source tree and its binary:
the files (the package's Python files, the library, the dist-info and no
more), RECORD's hashes, the version, and a platform tag read from the
library with objdump, not with the backend's own reading.

    python3 check_wheel.py WHEEL --source-dir ROOT --objdump OBJDUMP [--library BUILT]
"""
import argparse
import base64
import hashlib
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path


def header_version(root):
    text = (root / "include" / "KOVSysProgressHandler.h").read_text(encoding="utf-8")
    return ".".join(re.search(rf"^#define KOVSYS_VERSION_{p} +(\d+)", text, re.M).group(1)
                    for p in ("MAJOR", "MINOR", "PATCH"))


def expected_tag(objdump, library_bytes):
    with tempfile.NamedTemporaryFile(suffix=".bin") as copy:
        copy.write(library_bytes)
        copy.flush()
        header = subprocess.run([objdump, "-f", copy.name], capture_output=True, text=True, check=True).stdout
        if "pei-x86-64" in header:
            return "win_amd64"
        if "elf64-x86-64" in header:
            symbols = subprocess.run([objdump, "-T", copy.name], capture_output=True, text=True,
                                     check=True).stdout
            needed = [tuple(map(int, m)) for m in re.findall(r"\(GLIBC_(\d+)\.(\d+)(?:\.\d+)?\)", symbols)]
            major, minor = max(needed)
            return f"manylinux_{major}_{minor}_x86_64"
    raise AssertionError(f"objdump reads the library as neither PE nor ELF x86-64:\n{header}")


def check(wheel_path, root, objdump, built=None):
    """Returns the wheel's tag; raises AssertionError on the first fault."""
    version = header_version(root)
    match = re.fullmatch(rf"kovsys_progress-{re.escape(version)}-py3-none-([a-z0-9_]+)\.whl", wheel_path.name)
    assert match, f"wheel name {wheel_path.name} is not kovsys_progress-{version}-py3-none-<platform>.whl"
    tag = match.group(1)
    dist_info = f"kovsys_progress-{version}.dist-info"
    with zipfile.ZipFile(wheel_path) as wheel:
        names = set(wheel.namelist())
        read = wheel.read
        library = "kovsys_progress/KOVSysProgressHandler.dll" if tag.startswith("win") else \
            f"kovsys_progress/libKOVSysProgressHandler.so.{version.split('.')[0]}"
        sources = {f"kovsys_progress/{p.relative_to(root / 'python' / 'kovsys_progress').as_posix()}"
                   for p in (root / "python" / "kovsys_progress").rglob("*.py") if "__pycache__" not in p.parts}
        want = sources | {library} | {f"{dist_info}/{n}" for n in ("METADATA", "WHEEL", "RECORD", "LICENSE")}
        assert names == want, f"wheel files differ: extra {sorted(names - want)}, missing {sorted(want - names)}"

        record = read(f"{dist_info}/RECORD").decode().splitlines()
        listed = {}
        for line in record:
            name, digest, size = line.rsplit(",", 2)
            listed[name] = (digest, size)
        assert set(listed) == names, f"RECORD lists {sorted(set(listed) ^ names)} wrongly"
        for name, (digest, size) in listed.items():
            if name.endswith("/RECORD"):
                assert digest == "" and size == "", "RECORD hashes itself"
                continue
            data = read(name)
            actual = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert (digest, size) == (actual, str(len(data))), f"RECORD is wrong for {name}"

        wheel_meta = read(f"{dist_info}/WHEEL").decode()
        assert f"Tag: py3-none-{tag}\n" in wheel_meta, f"WHEEL's tag is not the file name's:\n{wheel_meta}"
        assert "Root-Is-Purelib: false\n" in wheel_meta, "a wheel with a binary inside must not be purelib"
        metadata = read(f"{dist_info}/METADATA").decode()
        assert f"\nVersion: {version}\n" in metadata and "\nLicense: MIT\n" in metadata, metadata
        assert "\nDescription-Content-Type: text/markdown" in metadata, "METADATA gives no Description-Content-Type"
        assert "Project-URL" not in metadata, "METADATA names a Project-URL, and the project has no address yet"
        assert read(f"{dist_info}/LICENSE") == (root / "LICENSE").read_bytes(), "the wheel's LICENSE differs"
        assert f'__version__ = "{version}"' in read("kovsys_progress/_version.py").decode(), \
            "the wheel's _version.py does not carry the version"
        for name in sources - {"kovsys_progress/_version.py"}:
            source = root / "python" / name
            assert read(name) == source.read_bytes(), f"{name} is not the source tree's"

        library_bytes = read(library)
        if built is not None:
            assert library_bytes == built.read_bytes(), f"{library} is not {built}"
        assert tag == expected_tag(objdump, library_bytes), \
            f"tag {tag}, but the library says {expected_tag(objdump, library_bytes)}"
    return tag


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wheel", type=Path)
    parser.add_argument("--source-dir", type=Path, required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--library", type=Path)
    args = parser.parse_args()
    try:
        tag = check(args.wheel, args.source_dir, args.objdump, args.library)
    except AssertionError as error:
        print(f"{args.wheel.name}: {error}", file=sys.stderr)
        return 1
    print(f"{args.wheel.name}: {args.wheel.stat().st_size} bytes, {tag}, contents and RECORD as they should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
