# SPDX-License-Identifier: MIT
"""Tests of kovsys_progress: through a stand-in library that records the
calls, and through the real one in child processes whose output is read.

    KOVSYS_LIBRARY=build/linux/lib/libKOVSysProgressHandler.so python3 -m unittest discover -s python/tests
"""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGE_ROOT = HERE.parent
sys.path.insert(0, str(PACKAGE_ROOT))

import kovsys_progress  # noqa: E402
from kovsys_progress import Error, Progress, track  # noqa: E402

LIBRARY = os.environ.get("KOVSYS_LIBRARY")
EXAMPLE = PACKAGE_ROOT.parent / "examples" / "progress.py"
FULL = "=" * 51
FRAME = re.compile(r"\r *(\d+) % \[=+ *\] \((\d+)/(\d+)\)")


class FakeLibrary:
    """Stands in for the loaded library: records every call, and can make
    Create fail with nothing stored or with a handle stored."""

    def __init__(self, create_result=0, store_on_failure=False):
        self.create_result = create_result
        self.store_on_failure = store_on_failure
        self.calls = []
        self.next_handle = 0x1000

    def _create(self, name, ref, units, total):
        title = []
        for unit in units:
            title.append(unit)
            if unit == 0:
                break
        self.calls.append((name, title, total))
        if self.create_result == 0 or self.store_on_failure:
            self.next_handle += 16
            ref._obj.value = self.next_handle
        return self.create_result

    def KOVSysProgressHandlerCreateSHW(self, ref, units, total):
        return self._create("console", ref, units, total)

    def KOVSysProgressHandlerCreateUIW(self, ref, units, total):
        return self._create("window", ref, units, total)

    def KOVSysProgressHandlerUpdate(self, handle, value):
        self.calls.append(("update", handle.value, value))
        return 0

    def KOVSysProgressHandlerDelete(self, ref):
        self.calls.append(("delete", ref._obj.value))
        ref._obj.value = None
        return 0

    def names(self):
        return [call[0] for call in self.calls]

    def updates(self):
        return [call[2] for call in self.calls if call[0] == "update"]


class WithFake(unittest.TestCase):
    """Through the stand-in, and as if standard output were a terminal
    unless `terminal` says otherwise."""

    def use(self, fake, terminal=True):
        for name, value in (("_loaded", ("fake", fake)), ("_stdout_is_terminal", lambda: terminal)):
            self.addCleanup(setattr, kovsys_progress, name, getattr(kovsys_progress, name))
            setattr(kovsys_progress, name, value)
        return fake


class ProgressCalls(WithFake):
    def test_titles_go_as_utf16_units(self):
        fake = self.use(FakeLibrary())
        cases = [
            ("Copy", [0x43, 0x6F, 0x70, 0x79, 0]),
            ("Gr\u00fc\u00dfe \U0001F680", [0x47, 0x72, 0xFC, 0xDF, 0x65, 0x20, 0xD83D, 0xDE80, 0]),
            ("lone \udc80", [0x6C, 0x6F, 0x6E, 0x65, 0x20, 0xDC80, 0]),
            ("", [0]),
        ]
        for title, units in cases:
            with self.subTest(title=title):
                Progress.console(title, 1).finish()
                self.assertEqual(fake.calls[-2], ("console", units, 1))

    def test_long_titles_pass_whole(self):
        fake = self.use(FakeLibrary())
        Progress.window("t" * 600, 3).finish()
        self.assertEqual(len(fake.calls[0][1]), 601)

    def test_bad_arguments_are_refused_before_any_call(self):
        fake = self.use(FakeLibrary())
        for title, total, error in [(b"bytes", 1, TypeError), (None, 1, TypeError),
                                    ("t", -1, ValueError), ("t", 1 << 32, ValueError)]:
            with self.subTest(title=title, total=total):
                with self.assertRaises(error):
                    Progress.console(title, total)
        progress = Progress.console("t", 10)
        for value in (-1, 1 << 32):
            with self.assertRaises(ValueError):
                progress.update(value)
        progress.update(0xFFFFFFFF)
        progress.finish()
        self.assertEqual(fake.names(), ["console", "update", "delete"])
        self.assertEqual(fake.updates(), [0xFFFFFFFF])
        with self.assertRaises(TypeError):
            Progress()

    def test_create_failure_raises_and_deletes_what_was_stored(self):
        for factory in (Progress.console, Progress.window):
            for stored in (False, True):
                with self.subTest(factory=factory.__name__, stored=stored):
                    fake = self.use(FakeLibrary(create_result=-1, store_on_failure=stored))
                    with self.assertRaisesRegex(Error, "could not create"):
                        factory("Failing", 3)
                    deletes = [call for call in fake.calls if call[0] == "delete"]
                    self.assertEqual(deletes, [("delete", fake.next_handle)] if stored else [])

    def test_finish_once_whatever_ends_the_progress(self):
        fake = self.use(FakeLibrary())
        with Progress.console("Block", 3) as progress:
            progress.update(1)
        progress.finish()
        progress.update(2)
        self.assertEqual(fake.names(), ["console", "update", "delete"])
        self.assertTrue(progress.finished)

        fake.calls.clear()
        with self.assertRaises(KeyError):
            with Progress.window("Raising", 3):
                raise KeyError("work failed")
        self.assertEqual(fake.names(), ["window", "delete"])

        fake.calls.clear()
        Progress.console("Dropped", 3)  # no reference kept: finished by its end
        self.assertEqual(fake.names(), ["console", "delete"])


class TrackCalls(WithFake):
    def test_total_from_len_or_given(self):
        fake = self.use(FakeLibrary())
        self.assertEqual(list(track([4, 5, 6], "List")), [4, 5, 6])
        self.assertEqual(fake.calls[0], ("console", list(map(ord, "List")) + [0], 3))
        self.assertEqual(list(track((n for n in range(4)), "Generator", total=4)), [0, 1, 2, 3])
        self.assertEqual(fake.calls[-1][0], "delete")
        with self.assertRaisesRegex(TypeError, "pass total"):
            track((n for n in range(4)), "Generator")
        self.assertEqual(len(track(range(7), "Len")), 7)

    def test_a_fast_loop_updates_rarely_and_ends_exact(self):
        fake = self.use(FakeLibrary())
        elements = 100_000
        self.assertEqual(sum(1 for _ in track(range(elements), "Fast")), elements)
        updates = fake.updates()
        self.assertLess(len(updates), elements // 10)
        self.assertEqual(updates, sorted(set(updates)), "counts only grow")
        self.assertEqual(updates[-1], elements, "the last count is exact")
        self.assertEqual(fake.names()[-1], "delete")
        gaps = [b - a for a, b in zip([0] + updates, updates)]
        self.assertLessEqual(max(gaps), kovsys_progress._MAX_STEP)

    def test_a_slow_loop_passes_every_count(self):
        fake = self.use(FakeLibrary())
        for _ in track(range(8), "Slow"):
            time.sleep(0.005)  # longer than the interval aimed at
        self.assertEqual(fake.updates(), list(range(1, 9)))

    def test_a_slowdown_brings_the_step_back_to_one(self):
        fake = self.use(FakeLibrary())
        fast, slow = 5000, 80
        for n in track(range(fast + slow), "Slowing"):
            if n >= fast:
                time.sleep(0.003)
        updates = fake.updates()
        self.assertLessEqual(max(b - a for a, b in zip([0] + updates, updates)), kovsys_progress._MAX_STEP)
        self.assertEqual(updates[-10:], list(range(fast + slow - 9, fast + slow + 1)))

    def test_a_break_ends_the_bar_with_the_count_passed(self):
        fake = self.use(FakeLibrary())
        for n in track(range(1000), "Break"):
            if n == 300:
                break
        # The loop has moved past 300 elements; the view's end came with the break.
        self.assertEqual(fake.updates()[-1], 300)
        self.assertEqual(fake.names()[-1], "delete")

        fake.calls.clear()
        with track(range(10), "Closed") as items:
            iterator = iter(items)
            next(iterator)
            next(iterator)
        self.assertEqual(fake.names()[-1], "delete")
        del iterator
        self.assertEqual(fake.names().count("delete"), 1)


class TqdmConventions(WithFake):
    def test_track_with_no_title_with_desc_and_with_a_total(self):
        fake = self.use(FakeLibrary())
        self.assertEqual(list(track(range(3))), [0, 1, 2])
        self.assertEqual(fake.calls[0], ("console", [0], 3))
        self.assertEqual(list(track(range(2), desc="Desc")), [0, 1])
        self.assertIn(("console", list(map(ord, "Desc")) + [0], 2), fake.calls)
        self.assertEqual(list(track(iter("ab"), "Given", 2)), ["a", "b"])
        self.assertIn(("console", list(map(ord, "Given")) + [0], 2), fake.calls)
        with self.assertRaisesRegex(TypeError, "not both"):
            track(range(2), "Title", desc="Desc")
        self.assertEqual(fake.names().count("console"), fake.names().count("delete"))

    def test_update_adds_and_set_sets(self):
        fake = self.use(FakeLibrary())
        with Progress.console("Counting", 100) as progress:
            progress.update()
            progress.update(4)
            self.assertEqual(progress.count, 5)
            progress.set(50)
            progress.count = 60
            progress.update(-10)  # back, as tqdm allows
            for bad, error in ((-51, ValueError), (0xFFFFFFFF, ValueError), (1.0, TypeError), ("1", TypeError)):
                with self.subTest(bad=bad), self.assertRaises(error):
                    progress.update(bad)
            with self.assertRaises(ValueError):
                progress.count = -1
            self.assertEqual(progress.count, 50, "a refused call changes nothing")
        self.assertEqual(fake.updates(), [1, 5, 50, 60, 50])

    def test_disable_and_what_a_terminal_decides(self):
        # (standard output a terminal, disable, shown)
        cases = [(True, None, True), (True, True, False), (True, False, True),
                 (False, None, False), (False, True, False), (False, False, True)]
        for terminal, disable, shown in cases:
            with self.subTest(terminal=terminal, disable=disable):
                fake = self.use(FakeLibrary(), terminal=terminal)
                with Progress.console("Maybe", 3, disable=disable) as progress:
                    progress.update(2)
                    self.assertEqual(progress.count, 2)
                self.assertTrue(progress.finished)
                self.assertEqual(list(track(range(3), "Maybe", disable=disable)), [0, 1, 2])
                names = fake.names()
                self.assertEqual((names.count("console"), names.count("delete")), (2, 2) if shown else (0, 0))
                self.assertEqual(fake.updates()[:1] + fake.updates()[-1:], [2, 3] if shown else [])
                # The window is another matter.
                Progress.window("Window", 2).finish()
                self.assertEqual(fake.names()[-2:], ["window", "delete"])


def frames(text):
    return [tuple(int(g) for g in match.groups()) for match in FRAME.finditer(text)]


@unittest.skipUnless(LIBRARY, "KOVSYS_LIBRARY names no library")
class RealLibrary(unittest.TestCase):
    """Child processes, so that the library's own writes to standard output
    can be read whole."""

    def run_python(self, code, env=None, cwd=None):
        environment = dict(os.environ, PYTHONUTF8="1", **(env or {}))
        return subprocess.run([sys.executable, "-c", code], capture_output=True, env=environment, cwd=cwd,
                              timeout=120)

    def test_console_transcript_of_track(self):
        result = self.run_python(
            "import sys, time; sys.path.insert(0, %r)\n"
            "from kovsys_progress import track\n"
            "for n in track(range(6), 'Gr\\u00fc\\u00dfe \\U0001F680', disable=False):\n"
            "    time.sleep(0.03)\n"
            "print('after')\n" % str(PACKAGE_ROOT))
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout.decode("utf-8")
        self.assertTrue(text.startswith("Gr\u00fc\u00dfe \U0001F680\n"), text)
        shown = frames(text)
        self.assertTrue(shown)
        self.assertTrue(all(total == 6 and 0 <= count <= 6 for _, total, count in shown), shown)
        self.assertEqual([count for _, _, count in shown], sorted(count for _, _, count in shown))
        self.assertTrue(text.endswith(f"\r100 % [{FULL}] (6/6)\nafter\n"), text)

    def test_window_and_console_progress(self):
        result = self.run_python(
            "import sys, time; sys.path.insert(0, %r)\n"
            "from kovsys_progress import Progress\n"
            "with Progress.window('Window', 3) as window:\n"
            "    window.update(2)\n"
            "with Progress.console('Console', 4, disable=False) as console:\n"
            "    console.update(2)\n"
            "    time.sleep(0.2)\n"
            "print('done')\n" % str(PACKAGE_ROOT))
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout.decode()
        self.assertTrue(text.startswith("Console\n"), text)
        self.assertIn("] (4/2)", text)
        self.assertTrue(text.endswith(f"\r100 % [{FULL}] (4/4)\ndone\n"), text)

    def test_where_the_library_is_found(self):
        probe = "import kovsys_progress; print(kovsys_progress.load())"
        with tempfile.TemporaryDirectory() as folder:
            copied = Path(folder) / "kovsys_progress"
            shutil.copytree(PACKAGE_ROOT / "kovsys_progress", copied)
            name = "libKOVSysProgressHandler.so.1" if sys.platform != "win32" else "KOVSysProgressHandler.dll"
            bare = {"KOVSYS_LIBRARY": "", "LD_LIBRARY_PATH": ""}

            # Nowhere: a clear error.
            result = self.run_python(probe, env=bare, cwd=folder)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(b"set KOVSYS_LIBRARY", result.stderr)

            # On the loader's path.
            result = self.run_python(probe, env=dict(bare, LD_LIBRARY_PATH=str(Path(LIBRARY).parent)), cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.decode().strip(), name)

            # Next to the module.
            shutil.copy(LIBRARY, copied / name)
            result = self.run_python(probe, env=bare, cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(Path(result.stdout.decode().strip()), (copied / name).resolve())

            # KOVSYS_LIBRARY first; a file that isn't the library is refused.
            result = self.run_python(probe, env=dict(bare, KOVSYS_LIBRARY=LIBRARY), cwd=folder)
            self.assertEqual(result.stdout.decode().strip(), LIBRARY)
            result = self.run_python(probe, env=dict(bare, KOVSYS_LIBRARY=sys.executable), cwd=folder)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(b"cannot load", result.stderr)


@unittest.skipUnless(LIBRARY, "KOVSYS_LIBRARY names no library")
class Example(unittest.TestCase):
    def run_example(self, *args, **kwargs):
        return subprocess.run([sys.executable, str(EXAMPLE), "--library", LIBRARY, *args], timeout=120, **kwargs)

    def test_a_title_that_is_not_utf8_is_refused(self):
        if sys.platform == "win32":
            self.skipTest("arguments are UTF-16 on Windows")
        result = self.run_example(os.fsdecode(b"--title=bad \xff title"), capture_output=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--title is not valid UTF-8", result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_a_reader_that_is_gone_ends_it_quietly(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_example("--total", "20", "--delay", "5", "--always", stdout=write_end, stderr=subprocess.PIPE)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main()
