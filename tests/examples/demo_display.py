# SPDX-License-Identifier: MIT
"""The demo's --dialog against X displays that can't be opened, and one that
takes the connection but never answers: each exits 1 with its own message,
the silent one within its bound. With a real display in $DISPLAY, the
window runs and the demo exits 0.

    python3 tests/examples/demo_display.py DEMO
"""
import os
import socket
import subprocess
import sys
import threading
import time

BOUND = 30  # seconds; the demo's own wait is 2 s


def free_display_numbers(count):
    free = []
    for number in range(4700, 4800):
        taken = False
        for address in ("\0/tmp/.X11-unix/X%d" % number, "/tmp/.X11-unix/X%d" % number):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                try:
                    probe.connect(address)
                    taken = True
                except OSError:
                    pass
        if not taken:
            free.append(number)
            if len(free) == count:
                return free
    raise AssertionError("too few free display numbers in 4700-4799")


def listening(number):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind("\0/tmp/.X11-unix/X%d" % number)
    server.listen(4)
    return server


def refusing(number):
    """Answers every connection with the X protocol's "Failed"."""
    server = listening(number)

    def serve():
        while True:
            try:
                client, _ = server.accept()
            except OSError:
                return
            with client:
                client.recv(12)
                reason = b"refused by the test"
                client.sendall(bytes([0, len(reason)]) + (11).to_bytes(2, "little") + (0).to_bytes(2, "little")
                               + ((len(reason) + 3) // 4).to_bytes(2, "little") + reason.ljust(20, b"\0"))

    threading.Thread(target=serve, daemon=True).start()
    return server


def run_demo(demo, display):
    env = dict(os.environ, DISPLAY=display)
    start = time.monotonic()
    result = subprocess.run([demo, "--dialog", "--total", "3", "--delay", "20"], capture_output=True, text=True,
                            env=env, timeout=BOUND)
    return result.returncode, result.stdout, result.stderr, time.monotonic() - start


def main():
    demo = sys.argv[1]
    real = os.environ.get("DISPLAY")
    failures = []

    def expect(what, display, code, message):
        got, out, err, seconds = run_demo(demo, display)
        if got != code or message not in err or out:
            failures.append(f"{what}: exit {got}, expected {code} with {message!r}; stdout {out!r}, stderr {err!r}")
        else:
            print(f"{what}: exit {got} after {seconds:.2f} s: {err.strip() or '(nothing on stderr)'}")

    # One number each: a server's thread may hold its socket a while.
    absent, refused, silent = free_display_numbers(3)
    expect("no server", ":%d" % absent, 1, "cannot open the display")
    with refusing(refused):
        expect("a server that refuses", ":%d" % refused, 1, "cannot open the display")
    with listening(silent):
        expect("a server that never answers", ":%d" % silent, 1, "takes the connection but does not answer")
    if real:
        expect("the display in $DISPLAY", real, 0, "")
    else:
        print("no $DISPLAY: the window itself is not run")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
