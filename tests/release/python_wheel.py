# SPDX-License-Identifier: MIT
"""The Python package as a new user gets it, with no package index: a wheel
built from the clone with `pip wheel --no-index`, installed into a new venv
with `pip install --no-index`, and a plain `pip install ./python` against an
index that can't be reached. Each venv runs track() from a folder outside
the clone, with no KOVSYS_LIBRARY; then KOVSYS_LIBRARY still wins.

    python3 python_wheel.py --source-dir ROOT --work-dir DIR --objdump OBJDUMP --library BUILT
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import venv
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_wheel  # noqa: E402

FULL = "=" * 51
# Long enough for the worker's first pass on a busy machine: a job deleted
# before it shows nothing at all.
RUN = """
import time, kovsys_progress as k
print("version", k.__version__)
print("module", k.__file__)
print("library", k.load())
for _ in k.track(range(3), "Wheel run", disable=False):
    time.sleep(0.3)
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed ({result.returncode}):\n"
                             f"{result.stdout}\n{result.stderr}")
    return result.stdout


def new_venv(path):
    venv.EnvBuilder(with_pip=True, clear=True).create(path)
    return path / "bin" / "python"


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("KOVSYS_LIBRARY", "PYTHONPATH", "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL", "PIP_FIND_LINKS")}
    env.update(PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1", **extra)
    return env


def prepare(args):
    """The source tree, an emptied work folder, and the header's version."""
    root, work = args.source_dir.resolve(), args.work_dir.resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    return root, work, check_wheel.header_version(root)


def check_run(python, version, outside, env):
    out = run([python, "-c", RUN], cwd=outside, env=env)
    lines = dict(line.split(" ", 1) for line in out.splitlines() if line.split(" ", 1)[0] in
                 ("version", "module", "library"))
    site = Path(run([python, "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"], env=env).strip())
    module = Path(lines["module"])
    assert lines["version"] == version, f"__version__ {lines['version']}, the header says {version}"
    assert module.parent.parent == site, f"imported from {module}, not from the venv's {site}"
    assert Path(lines["library"]).parent == module.parent, f"library {lines['library']} is not beside the module"
    for want in ("Wheel run\n", f"100 % [{FULL}] (3/3)\n"):
        assert want in out, f"no {want!r} in the run's output:\n{out!r}"
    return module


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", type=Path, required=True)
    parser.add_argument("--work-dir", type=Path, required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--library", type=Path, required=True, help="a built library, for KOVSYS_LIBRARY")
    args = parser.parse_args()
    root, work, version = prepare(args)
    outside = Path(tempfile.mkdtemp(prefix="kovsys-wheel-run-"))
    try:
        python = new_venv(work / "venv-wheel")
        run([python, "-m", "pip", "wheel", "--no-index", "--no-deps", "-w", work / "dist", root / "python"],
            env=clean_env())
        wheels = sorted((work / "dist").glob("*.whl"))
        assert len(wheels) == 1, f"pip wheel made {wheels}"
        tag = check_wheel.check(wheels[0], root, args.objdump)
        run([python, "-m", "pip", "install", "--no-index", wheels[0]], env=clean_env())
        check_run(python, version, outside, clean_env())
        # KOVSYS_LIBRARY still wins over the library inside.
        out = run([python, "-c", "import kovsys_progress as k; print(k.load())"], cwd=outside,
                  env=clean_env(KOVSYS_LIBRARY=str(args.library)))
        assert out.strip() == str(args.library), f"with KOVSYS_LIBRARY set, loaded {out.strip()}"

        # A plain install asks the index for nothing: one that can't be
        # reached doesn't stop it.
        python = new_venv(work / "venv-source")
        run([python, "-m", "pip", "install", "--index-url", "http://127.0.0.1:9/simple", "--retries", "0",
             "--timeout", "2", root / "python"], env=clean_env())
        check_run(python, version, outside, clean_env())
    except AssertionError as error:
        print(error, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(outside, ignore_errors=True)
    print(f"{wheels[0].name} ({wheels[0].stat().st_size} bytes, {tag}): installed offline, track() runs from {outside}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
