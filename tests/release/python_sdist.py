# SPDX-License-Identifier: MIT
"""The sdist as a user gets it: made by the backend's build_sdist hook, as a
frontend calls it; then, in an empty folder with a new venv and no package
index, `pip install kovsys_progress-<version>.tar.gz --no-index` builds the
library from it, and track() runs from there.

    python3 python_sdist.py --source-dir ROOT --work-dir DIR
"""
import argparse
import shutil
import sys
import tarfile
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from python_wheel import check_run, clean_env, new_venv, prepare, run  # noqa: E402

HOOK = "import sys, kovsys_build; print(kovsys_build.build_sdist(sys.argv[1]))"


def make_sdist(root, into):
    # As a frontend calls the hook: from the package's folder, the backend on
    # its backend-path.
    out = run([sys.executable, "-c", HOOK, str(into)], cwd=root / "python",
              env=clean_env(PYTHONPATH=str(root / "python" / "backend")))
    return into / out.strip()


def check_contents(sdist, version):
    stem = f"kovsys_progress-{version}"
    assert sdist.name == f"{stem}.tar.gz", f"sdist named {sdist.name}"
    with tarfile.open(sdist) as tar:
        members = tar.getmembers()
        names = [m.name for m in members]
        assert all(n.startswith(stem + "/") for n in names), f"not all under {stem}/: {names[:5]}"
        inside = {n[len(stem) + 1:] for n in names}
        for needed in ("PKG-INFO", "pyproject.toml", "python/backend/kovsys_build.py", "python/kovsys_progress/__init__.py",
                       "CMakeLists.txt", "include/KOVSysProgressHandler.h", "src/CMakeLists.txt", "LICENSE",
                       "README.md", "docs/python.md"):
            assert needed in inside, f"the sdist lacks {needed}"
        for name in inside:
            top = name.split("/")[0]
            assert top not in ("tests", "bench", "examples", "scripts", "build", ".git"), f"the sdist holds {name}"
            assert "__pycache__" not in name and not name.endswith((".pyc", ".so.1", ".dll")), \
                f"the sdist holds {name}"
        assert all(m.uid == 0 and m.gid == 0 and m.isfile() for m in members), "owners or kinds differ"
        info = tar.extractfile(f"{stem}/PKG-INFO").read().decode()
    assert f"\nVersion: {version}\n" in info and "\nName: kovsys-progress\n" in info, info
    assert "\nDescription-Content-Type: text/markdown" in info, "PKG-INFO gives no Description-Content-Type"
    assert "Project-URL" not in info, "PKG-INFO names a Project-URL"
    return len(names)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", type=Path, required=True)
    parser.add_argument("--work-dir", type=Path, required=True)
    args = parser.parse_args()
    root, work, version = prepare(args)
    empty = Path(tempfile.mkdtemp(prefix="kovsys-sdist-"))
    try:
        sdist = make_sdist(root, work / "dist")
        files = check_contents(sdist, version)
        again = make_sdist(root, work / "again")
        assert again.read_bytes() == sdist.read_bytes(), "the same tree gave another sdist"

        shutil.copy(sdist, empty)
        python = new_venv(empty / "venv")
        run([python, "-m", "pip", "install", sdist.name, "--no-index"], cwd=empty, env=clean_env())
        check_run(python, version, empty, clean_env())
    except AssertionError as error:
        print(error, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(empty, ignore_errors=True)
    print(f"{sdist.name} ({sdist.stat().st_size} bytes, {files} files): built and installed offline in an empty "
          "folder, track() runs there")
    return 0


if __name__ == "__main__":
    sys.exit(main())
