# SPDX-License-Identifier: MIT
"""Progress display for long operations, over the KOVSysProgressHandler library.

    from kovsys_progress import Progress, track, write

    for name in track(files, "Copying"):
        copy(name)

    with Progress.console("Copying", len(files)) as progress:
        for name in files:
            copy(name)
            write(f"copied {name}")   # a line above the bar
            progress.update()         # adds 1, as tqdm's does

The library's worker thread draws the bar on the process's standard output
(or shows the progress window); Python only reports the count. As with
tqdm, a console bar shows only where standard output is a terminal, unless
disable=False asks for it anyway; disable=True never shows it. The library
is looked for in $KOVSYS_LIBRARY, then next to this module, then on the
system loader's path; load() names one explicitly.
"""

import atexit
import ctypes
import operator
import os
import shutil
import sys
import threading
import time
import weakref
from pathlib import Path

from ._version import __version__

__all__ = ["Error", "Progress", "track", "write", "load"]

_MAX_COUNT = 0xFFFFFFFF

if sys.platform == "win32":
    _NAMES = ("KOVSysProgressHandler.dll",)
elif sys.platform == "darwin":
    _NAMES = ("libKOVSysProgressHandler.1.dylib", "libKOVSysProgressHandler.dylib")
else:
    _NAMES = ("libKOVSysProgressHandler.so.1", "libKOVSysProgressHandler.so")

_Handle = ctypes.c_void_p
# Titles are UTF-16 code units on every platform; ctypes' c_wchar is 32-bit
# on Linux, so the units go as uint16.
_Title = ctypes.POINTER(ctypes.c_uint16)
# The functions take counts as int32_t and keep the bits: uint32 here is the
# same register, without the sign games.
_SIGNATURES = {
    "KOVSysProgressHandlerCreateSHW": [ctypes.POINTER(_Handle), _Title, ctypes.c_uint32],
    "KOVSysProgressHandlerCreateUIW": [ctypes.POINTER(_Handle), _Title, ctypes.c_uint32],
    "KOVSysProgressHandlerUpdate": [_Handle, ctypes.c_uint32],
    "KOVSysProgressHandlerDelete": [ctypes.POINTER(_Handle)],
    "QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler": [],
}


class Error(RuntimeError):
    """The library could not be loaded, or could not create a handler."""


_loaded = None
_load_lock = threading.Lock()


def _open(path):
    try:
        library = ctypes.CDLL(str(path))
    except OSError as error:
        raise Error(f"cannot load {path}: {error}") from None
    try:
        for name, argtypes in _SIGNATURES.items():
            function = getattr(library, name)
            function.argtypes = argtypes
            function.restype = ctypes.c_int32
    except AttributeError:
        raise Error(f"{path} is not the KOVSysProgressHandler library") from None
    if library.QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler() != 1:
        raise Error(f"{path} is not the KOVSysProgressHandler library")
    return library


def _candidates():
    given = os.environ.get("KOVSYS_LIBRARY")
    if given:
        return [given]
    here = Path(__file__).resolve().parent
    beside = [here / name for name in _NAMES if (here / name).exists()]
    # Bare names: the loader searches its own path.
    return beside + list(_NAMES)


def load(path=None):
    """Loads the library, from `path` or by the usual search, and uses it from
    now on. Returns the path or name it was loaded by."""
    global _loaded
    with _load_lock:
        if path is not None:
            _loaded = (str(path), _open(path))
            return _loaded[0]
        if _loaded is None:
            failures = []
            for candidate in _candidates():
                try:
                    _loaded = (str(candidate), _open(candidate))
                    break
                except Error as error:
                    failures.append(str(error))
            else:
                raise Error("KOVSysProgressHandler library not found (set KOVSYS_LIBRARY to its path):\n  "
                            + "\n  ".join(failures))
        return _loaded[0]


def _library():
    if _loaded is None:
        load()
    return _loaded[1]


def _units(title):
    if not isinstance(title, str):
        raise TypeError(f"title must be str, not {type(title).__name__}")
    # Lone surrogates pass as units; the library shows them as U+FFFD.
    data = title.encode("utf-16-le", "surrogatepass") + b"\0\0"
    return (ctypes.c_uint16 * (len(data) // 2)).from_buffer_copy(data)


def _integer(value, what):
    # Integers only: a float would reach ctypes and fail there with its own error.
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None


def _count(value, what):
    value = _integer(value, what)
    if not 0 <= value <= _MAX_COUNT:
        raise ValueError(f"{what} must be 0 to {_MAX_COUNT}, not {value}")
    return value


def _stdout_is_terminal():
    """Whether the bar would be seen: standard output (descriptor 1, where the
    library writes) is a terminal, or a console on Windows."""
    if sys.platform == "win32":
        try:
            kernel32 = ctypes.WinDLL("kernel32")
            kernel32.GetStdHandle.restype = ctypes.c_void_p
            kernel32.GetStdHandle.argtypes = [ctypes.c_uint32]
            kernel32.GetConsoleMode.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
            mode = ctypes.c_uint32()
            return bool(kernel32.GetConsoleMode(kernel32.GetStdHandle(0xFFFFFFF5), ctypes.byref(mode)))
        except (OSError, AttributeError):
            return False
    try:
        return os.isatty(1)
    except OSError:
        return False


def _shown(disable):
    return _stdout_is_terminal() if disable is None else not disable


# The handlers alive in this process, for write() and for the end of the
# interpreter. Weak: a Progress dropped unfinished is still finished by its end.
_live = weakref.WeakSet()
_live_lock = threading.RLock()


class Progress:
    """One progress handler, from its creation until finish().

    A context manager: leaving the block finishes it, as does the object's
    end, or the interpreter's. update() and set() may come from any thread;
    after finish() they only count.
    """

    __slots__ = ("_handle", "_lock", "_lib", "_pid", "_count", "_console", "_done", "__weakref__")

    def __init__(self, *args, **kwargs):
        raise TypeError("use Progress.console(title, total) or Progress.window(title, total)")

    @classmethod
    def _create(cls, function_name, title, total, shown=True):
        units = _units(title)
        total = _count(total, "total")
        self = object.__new__(cls)
        self._handle = _Handle()
        # Reentrant: a signal handler that finishes the bar runs on the thread
        # it interrupted, which may be inside update() with the lock held.
        self._lock = threading.RLock()
        self._pid = os.getpid()
        self._count = 0
        self._console = function_name.endswith("SHW")
        self._done = False
        self._lib = None
        if not shown:
            # No handler, no library: a bar nobody sees costs nothing.
            return self
        library = self._lib = _library()
        if getattr(library, function_name)(ctypes.byref(self._handle), units, total) != 0:
            # A handler whose worker could not start is stored all the same.
            if self._handle:
                library.KOVSysProgressHandlerDelete(ctypes.byref(self._handle))
            raise Error("could not create the " + ("console bar" if self._console else "progress window"))
        with _live_lock:
            _live.add(self)
        return self

    @classmethod
    def console(cls, title, total, *, disable=None):
        """A one-line bar on standard output, under the title. Shown where
        standard output is a terminal; disable=False shows it anywhere,
        disable=True nowhere."""
        return cls._create("KOVSysProgressHandlerCreateSHW", title, total, _shown(disable))

    @classmethod
    def window(cls, title, total):
        """A small progress window with the title as its caption."""
        return cls._create("KOVSysProgressHandlerCreateUIW", title, total)

    def _send(self, count):
        # The lock keeps a finish() on another thread from freeing the handle
        # under a running Update. One from a signal handler on this thread
        # clears the handle object, which the call reads only when it is made.
        if self._handle:
            self._lib.KOVSysProgressHandlerUpdate(self._handle, count)

    def update(self, n=1):
        """Adds n to the count, as tqdm's update() does; the count stays
        within 0 to 4294967295."""
        n = _integer(n, "n")
        with self._lock:
            count = self._count + n
            if not 0 <= count <= _MAX_COUNT:
                raise ValueError(f"update({n}) would make the count {count}; it must stay 0 to {_MAX_COUNT}")
            self._count = count
            self._send(count)

    def set(self, count):
        """Sets the count, 0 to 4294967295."""
        count = _count(count, "count")
        with self._lock:
            self._count = count
            self._send(count)

    @property
    def count(self):
        """The count as update() and set() have left it; assigning sets it."""
        return self._count

    @count.setter
    def count(self, value):
        self.set(value)

    def finish(self):
        """Completes the count and waits for the display to end. Once only."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        self._done = True
        if self._pid != os.getpid():
            # A forked child's copy: the handler and its worker are the parent's,
            # and so may be the lock. Let go of it without a call.
            self._handle.value = None
            return
        with lock:
            if self._handle:
                self._lib.KOVSysProgressHandlerDelete(ctypes.byref(self._handle))
        with _live_lock:
            _live.discard(self)

    @property
    def finished(self):
        return self._done

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.finish()
        return False

    def __del__(self):
        try:
            self.finish()
        except Exception:  # interpreter shutdown: nothing left to report to
            pass


@atexit.register
def _finish_live():
    # At exit, before daemon threads are frozen: a bar that one of them (or a
    # global) still holds ends on its 100 % line with its line feed, not
    # halfway through a frame.
    with _live_lock:
        bars = list(_live)
    for bar in bars:
        try:
            bar.finish()
        except Exception:
            pass


def _console_running():
    pid = os.getpid()
    with _live_lock:
        return any(bar._console and bar._handle and bar._pid == pid for bar in _live)


def write(text):
    """Prints `text` on a line of its own above a running console bar,
    without tearing the bar: the bar's line is cleared, the text written
    with its line feed in one write, and the bar drawn again below on its
    next pass. With no console bar running it is print(text)."""
    text = str(text)
    if not _console_running():
        print(text)
        return
    stream = sys.stdout
    try:
        stream.flush()  # what the program printed before comes first
    except (AttributeError, OSError, ValueError):
        pass
    terminal = _stdout_is_terminal()
    if sys.platform == "win32":
        # A console's own wide output, as the bar's; blanks clear the line
        # where escape sequences may not be understood.
        width = shutil.get_terminal_size().columns
        stream.write(("\r" + " " * (width - 1) + "\r" if terminal else "\n") + text + "\n")
        stream.flush()
        return
    encoding = getattr(stream, "encoding", None) or "utf-8"
    errors = getattr(stream, "errors", None) or "strict"
    # In a file or pipe the bar's unfinished line is ended instead.
    data = (b"\r\x1b[K" if terminal else b"\n") + text.encode(encoding, errors) + b"\n"
    while data:
        data = data[os.write(1, data):]


# Update is a call through ctypes (some 400 ns), so track() passes the count
# on every `step` elements rather than every one. The step follows the loop's
# speed, aiming at a call every _UPDATE_SECONDS (a tenth of the worker's 20 ms
# between frames), and stays at most _MAX_STEP so that a loop that suddenly
# slows down is never more than that many elements behind on the bar. A loop
# slower than that passes every count.
_UPDATE_SECONDS = 0.002
_MAX_STEP = 64


class track:
    """Iterates `iterable` and shows on the console how many of its elements
    the loop has moved past, under the title (desc= is the same, as in
    tqdm). The total is len(iterable) unless given.

        for item in track(items, "Working"):
            work(item)

    The bar shows where standard output is a terminal; disable=False shows
    it anywhere, disable=True nowhere. It finishes when the iteration ends,
    or when the loop is left early (close(), the end of a with block, or the
    object's end), on the 100 % line.
    """

    __slots__ = ("_iterable", "_progress", "total")

    def __init__(self, iterable, title="", total=None, *, disable=None, desc=None):
        if desc is not None:
            if title != "":
                raise TypeError("track: give the title or desc=, not both")
            title = desc
        if total is None:
            try:
                total = len(iterable)
            except TypeError:
                raise TypeError("track: the iterable has no len(); pass total=") from None
            total = min(total, _MAX_COUNT)
        self.total = _count(total, "total")
        self._iterable = iterable
        self._progress = Progress.console(title, self.total, disable=disable)

    def __len__(self):
        return self.total

    def __iter__(self):
        if not self._progress._handle:
            return iter(self._iterable)  # not shown: the loop runs bare
        return self._walk()

    def _walk(self):
        progress = self._progress
        # Progress.set without its checks: the count is ours, and the handle
        # object is the one Delete clears.
        lock, handle = progress._lock, progress._handle
        update = progress._lib.KOVSysProgressHandlerUpdate
        clock = time.perf_counter
        count = sent = 0
        step = due = 1
        last = clock()
        try:
            for item in self._iterable:
                yield item
                count += 1
                if count >= due:
                    with lock:
                        if handle:
                            update(handle, count if count <= _MAX_COUNT else _MAX_COUNT)
                    sent = count
                    now = clock()
                    # Up by at most twice, down at once.
                    wanted = int(step * _UPDATE_SECONDS / (now - last)) if now > last else _MAX_STEP
                    step = max(1, min(step * 2, _MAX_STEP, wanted))
                    last = now
                    due = count + step
        finally:
            # The last count exactly, then the end.
            if count != sent:
                progress.set(count if count <= _MAX_COUNT else _MAX_COUNT)
            progress.finish()

    def close(self):
        """Finishes the bar, as leaving the loop early does."""
        self._progress.finish()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
