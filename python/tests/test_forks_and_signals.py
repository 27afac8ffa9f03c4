# SPDX-License-Identifier: MIT
"""The module in hosts that fork, finish from a signal handler or pass the
wrong kind of number. Every child process and every wait has a deadline.
"""
import faulthandler
import os
import signal
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGE_ROOT = HERE.parent
sys.path.insert(0, str(PACKAGE_ROOT))
sys.path.insert(0, str(HERE))

import kovsys_progress  # noqa: E402
from kovsys_progress import Progress, track  # noqa: E402
from test_kovsys_progress import LIBRARY, FakeLibrary, WithFake, frames  # noqa: E402

DEADLINE = 60


class Watchdog:
    """Ends the whole process with a traceback if the block hangs."""

    def __enter__(self):
        faulthandler.dump_traceback_later(DEADLINE, exit=True)

    def __exit__(self, *exc):
        faulthandler.cancel_dump_traceback_later()


class Counts(WithFake):
    def test_a_float_or_other_non_integer_is_a_type_error(self):
        fake = self.use(FakeLibrary())
        for value in (2.0, 1.5, "3", None):
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    Progress.console("t", value)
                if value is not None:  # track's None means len()
                    with self.assertRaises(TypeError):
                        track(range(3), "t", total=value)
        progress = Progress.console("t", 4)
        with self.assertRaises(TypeError):
            progress.update(2.0)
        progress.update(True)  # an int all the same
        progress.finish()
        self.assertEqual(fake.names(), ["console", "update", "delete"])


class SignalHandlerThatFinishes(WithFake):
    def test_finish_from_a_handler_that_interrupts_update(self):
        """The signal comes while update() holds the lock, on the same thread."""
        fake = self.use(FakeLibrary())
        progress = Progress.console("t", 10)
        raise_in_update = fake.KOVSysProgressHandlerUpdate

        def update_then_signal(handle, value):
            result = raise_in_update(handle, value)
            signal.raise_signal(signal.SIGUSR1)
            return result

        fake.KOVSysProgressHandlerUpdate = update_then_signal
        previous = signal.signal(signal.SIGUSR1, lambda *_: progress.finish())
        self.addCleanup(signal.signal, signal.SIGUSR1, previous)
        with Watchdog():
            progress.update(3)
            progress.update(4)  # finished by now: nothing is called
        self.assertTrue(progress.finished)
        self.assertEqual(fake.names(), ["console", "update", "delete"])

    def test_leaving_a_with_block_or_closing_a_track_from_a_handler(self):
        fake = self.use(FakeLibrary())
        for how in ("with", "track"):
            with self.subTest(how=how):
                fake.calls.clear()
                if how == "with":
                    holder = Progress.console("t", 10)
                    end = lambda *_: holder.__exit__(None, None, None)  # noqa: E731
                else:
                    holder = track(range(10), "t")
                    end = holder.close
                inner = FakeLibrary.KOVSysProgressHandlerUpdate.__get__(fake)

                def update_then_signal(handle, value):
                    signal.raise_signal(signal.SIGUSR1)
                    return inner(handle, value)

                fake.KOVSysProgressHandlerUpdate = update_then_signal
                previous = signal.signal(signal.SIGUSR1, lambda *_: end())
                try:
                    with Watchdog():
                        if how == "with":
                            holder.update(1)
                        else:
                            for _ in holder:
                                pass
                finally:
                    signal.signal(signal.SIGUSR1, previous)
                    del fake.KOVSysProgressHandlerUpdate
                self.assertEqual(fake.names().count("delete"), 1)


@unittest.skipUnless(LIBRARY, "KOVSYS_LIBRARY names no library")
@unittest.skipUnless(hasattr(os, "fork"), "no fork here")
class RealLibraryInHostsThatFork(unittest.TestCase):
    def run_python(self, code):
        environment = dict(os.environ, PYTHONUTF8="1")
        result = subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, %r)\n" % str(PACKAGE_ROOT)
                                 + code], capture_output=True, env=environment, timeout=DEADLINE)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode()

    def test_a_child_that_leaves_track_by_sys_exit_ends(self):
        code, out, err = self.run_python(
            "import os, sys, time\n"
            "from kovsys_progress import track\n"
            "for i in track(range(1000), 'Parent', disable=False):\n"
            "    if i == 5:\n"
            "        time.sleep(0.05)\n"
            "        pid = os.fork()\n"
            "        if pid == 0:\n"
            "            sys.exit(7)\n"
            "        _, status = os.waitpid(pid, 0)\n"
            "        print(' child', os.waitstatus_to_exitcode(status), file=sys.stderr)\n")
        self.assertEqual(code, 0, err)
        self.assertIn(" child 7", err)
        self.assertTrue(out.endswith(f"\r100 % [{'=' * 51}] (1000/1000)\n"), out)

    def test_a_childs_own_bar_shows_through_fork_and_multiprocessing(self):
        code, out, err = self.run_python(
            "import multiprocessing, os, sys, time\n"
            "from kovsys_progress import Progress\n"
            "def work(n):\n"
            "    with Progress.console('Worker %d' % n, 4, disable=False) as bar:\n"
            "        bar.update(2)\n"
            "        time.sleep(0.06)\n"
            "    sys.stdout.flush()\n"
            "    return n\n"
            "with Progress.console('Parent', 3, disable=False) as parent:\n"
            "    parent.update(1)\n"
            "    time.sleep(0.06)\n"
            "    pid = os.fork()\n"
            "    if pid == 0:\n"
            "        work(0)\n"
            "        os._exit(0)\n"
            "    os.waitpid(pid, 0)\n"
            "    context = multiprocessing.get_context('fork')\n"
            "    with context.Pool(1) as pool:\n"
            "        print(' pool', pool.map(work, [1]), file=sys.stderr)\n")
        self.assertEqual(code, 0, err)
        self.assertIn(" pool [1]", err)
        for n in (0, 1):
            with self.subTest(worker=n):
                at = out.find("Worker %d\n" % n)
                self.assertGreaterEqual(at, 0, out)
                self.assertIn(f"\r100 % [{'=' * 51}] (4/4)\n", out[at:])

    def test_finish_from_a_signal_handler_during_a_busy_loop(self):
        code, out, err = self.run_python(
            "import signal\n"
            "from kovsys_progress import Progress\n"
            "for round in range(20):\n"
            "    bar = Progress.console('Round', 1000000, disable=False)\n"
            "    signal.signal(signal.SIGALRM, lambda *_: bar.finish())\n"
            "    signal.setitimer(signal.ITIMER_REAL, 0.01)\n"
            "    n = 0\n"
            "    while not bar.finished:\n"
            "        n += 1\n"
            "        bar.set(n % 1000000)\n"
            "print('rounds done')\n")
        self.assertEqual(code, 0, err)
        self.assertTrue(out.endswith("rounds done\n"), out[-200:])
        self.assertEqual(out.count("Round\n"), 20)


if __name__ == "__main__":
    unittest.main()
