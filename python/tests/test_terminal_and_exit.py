# SPDX-License-Identifier: MIT
"""The module as tqdm's users expect it, against the real library in child
processes: a console bar only where standard output is a terminal, write()
above a running bar, and bars ended when the interpreter exits. Every child
has a deadline.
"""
import contextlib
import fcntl
import io
import os
import re
import select
import struct
import subprocess
import sys
import termios
import time
import tty
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGE_ROOT = HERE.parent
sys.path.insert(0, str(PACKAGE_ROOT))
sys.path.insert(0, str(HERE))

import kovsys_progress  # noqa: E402
from test_kovsys_progress import LIBRARY, frames  # noqa: E402

DEADLINE = 60
FULL = "=" * 51
PRELUDE = "import sys, time; sys.path.insert(0, %r)\n" % str(PACKAGE_ROOT)


def child_env(**extra):
    # TERM=dumb: no terminal progress sequence among the bytes read back.
    return dict(os.environ, PYTHONUTF8="1", TERM="dumb", **extra)


def run_in_pipe(code, **env):
    result = subprocess.run([sys.executable, "-c", PRELUDE + code], capture_output=True, env=child_env(**env),
                            stdin=subprocess.DEVNULL, timeout=DEADLINE)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode()


def run_on_terminal(code, **env):
    """Runs code with a pseudo-terminal, 100 columns wide and raw (a line feed
    stays one byte), as its standard output; returns what it wrote there."""
    master, slave = os.openpty()
    try:
        tty.setraw(slave)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
        child = subprocess.Popen([sys.executable, "-c", PRELUDE + code], stdout=slave, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, env=child_env(**env))
    finally:
        os.close(slave)
    chunks = []
    deadline = time.monotonic() + DEADLINE
    try:
        while True:
            ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                child.kill()
                raise AssertionError(f"no end after {DEADLINE} s; so far: {b''.join(chunks)!r}")
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the last writer has gone
                break
            if not data:
                break
            chunks.append(data)
        _, err = child.communicate(timeout=DEADLINE)
    finally:
        os.close(master)
    return child.returncode, b"".join(chunks).decode("utf-8"), err.decode()


SHOWN = """
import kovsys_progress
from kovsys_progress import Progress, track
disable = {disable}
for _ in track(range(4), "Tracked", disable=disable):
    time.sleep(0.03)
with Progress.console("Updated", 2, disable=disable) as bar:
    bar.update()
    time.sleep(0.05)
print("library loaded" if kovsys_progress._loaded else "library not loaded")
"""


@unittest.skipUnless(LIBRARY, "KOVSYS_LIBRARY names no library")
class WhereTheBarShows(unittest.TestCase):
    def test_on_a_terminal_and_through_a_pipe(self):
        # (how, disable, shown)
        cases = [(run_on_terminal, None, True), (run_on_terminal, True, False), (run_on_terminal, False, True),
                 (run_in_pipe, None, False), (run_in_pipe, True, False), (run_in_pipe, False, True)]
        for run, disable, shown in cases:
            with self.subTest(where=run.__name__, disable=disable):
                code, out, err = run(SHOWN.format(disable=disable))
                self.assertEqual(code, 0, err)
                if shown:
                    self.assertTrue(out.startswith("Tracked\n"), out)
                    self.assertIn(f"\r100 % [{FULL}] (4/4)\nUpdated\n", out)
                    self.assertTrue(out.endswith(f"\r100 % [{FULL}] (2/2)\nlibrary loaded\n"), out)
                else:
                    # Nothing created, nothing loaded.
                    self.assertEqual(out, "library not loaded\n")

    def test_a_bar_not_shown_needs_no_library(self):
        code, out, err = run_in_pipe(SHOWN.format(disable=None), KOVSYS_LIBRARY="/nonexistent/library.so")
        self.assertEqual((code, out), (0, "library not loaded\n"), err)
        code, out, err = run_in_pipe(SHOWN.format(disable=False), KOVSYS_LIBRARY="/nonexistent/library.so")
        self.assertNotEqual(code, 0)
        self.assertIn("cannot load /nonexistent/library.so", err)


WRITES = """
from kovsys_progress import Progress, write
with Progress.console("Writing", 150) as bar:
    for i in range(150):
        time.sleep(0.002)
        write("line %d " % i + "x" * (i % 23))
        bar.update()
print("end")
"""
FRAME_RE = r"\r *\d+ % \[=+ *\] \(150/\d+\)"
WRITE_RE = r"\r\x1b\[Kline \d+ x*\n"


@unittest.skipUnless(LIBRARY, "KOVSYS_LIBRARY names no library")
class WriteAboveTheBar(unittest.TestCase):
    def test_every_line_whole_and_the_bar_intact_on_a_terminal(self):
        code, out, err = run_on_terminal(WRITES)
        self.assertEqual(code, 0, err)
        # Nothing but whole frames and whole written lines, in any order.
        whole = re.fullmatch(f"(?:{WRITE_RE})*Writing\n(?:{FRAME_RE}|{WRITE_RE})*\nend\n", out)
        self.assertIsNotNone(whole, out)
        written = re.findall(r"line (\d+) (x*)\n", out)
        self.assertEqual(written, [(str(i), "x" * (i % 23)) for i in range(150)])
        counts = [count for _, _, count in frames(out)]
        self.assertEqual(counts, sorted(counts))
        self.assertEqual(counts[-1], 150)
        # The bar is drawn again after the last line written.
        self.assertRegex(out[out.rindex("line 149"):], FRAME_RE)

    def test_in_a_pipe_the_bars_line_is_ended_first(self):
        code, out, err = run_in_pipe(WRITES.replace('Progress.console("Writing", 150)',
                                                    'Progress.console("Writing", 150, disable=False)'))
        self.assertEqual(code, 0, err)
        self.assertIsNotNone(re.fullmatch(f"(?:\nline \\d+ x*\n)*Writing\n(?:{FRAME_RE}|\nline \\d+ x*\n)*\nend\n",
                                          out), out)
        self.assertEqual(len(re.findall(r"line \d+ x*\n", out)), 150)


class WriteWithoutABar(unittest.TestCase):
    def test_it_is_print(self):
        stream = io.StringIO()
        with contextlib.redirect_stdout(stream):
            kovsys_progress.write("plain")
            kovsys_progress.write(42)
        self.assertEqual(stream.getvalue(), "plain\n42\n")


# Interpreters that end while a bar runs: each must leave the 100 % line and
# its line feed.
AT_EXIT = {
    "a daemon thread inside track()": """
import threading
from kovsys_progress import track
def work():
    for _ in track(range(40), "Daemon", disable=False):
        time.sleep(0.05)
threading.Thread(target=work, daemon=True).start()
time.sleep(0.3)
""",
    "a live Progress in a global": """
from kovsys_progress import Progress
bar = Progress.console("Global", 40, disable=False)
bar.set(7)
time.sleep(0.2)
""",
    "sys.exit() inside track()": """
from kovsys_progress import track
for n in track(range(40), "Left", disable=False):
    time.sleep(0.02)
    if n == 5:
        sys.exit(0)
""",
}


@unittest.skipUnless(LIBRARY, "KOVSYS_LIBRARY names no library")
class AtTheInterpretersExit(unittest.TestCase):
    def test_bars_end_on_their_last_line(self):
        for what, code in AT_EXIT.items():
            with self.subTest(what):
                status, out, err = run_in_pipe(code)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.endswith(f"\r100 % [{FULL}] (40/40)\n"), out[-200:])
                self.assertEqual(out.count("\n"), 2, out)  # the title's and the bar's


if __name__ == "__main__":
    unittest.main()
