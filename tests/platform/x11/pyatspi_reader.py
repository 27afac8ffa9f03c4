#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads an application's accessible tree and hears its events through
libatspi (python3-pyatspi), the client library screen readers use.

  pyatspi_reader.py apps            the desktop's applications' names, a line each
  pyatspi_reader.py tree NAME       the tree of the application NAME, in the lines
                                    of atspi_reader.py (nothing if it isn't there)
  pyatspi_reader.py listen NAME S   stays on the desktop for at most S seconds,
                                    in a main loop, so libatspi keeps its cache
                                    and delivers events. Prints "ready" once the
                                    listeners are registered, then a line per
                                    event of NAME: "event", type, detail1,
                                    detail2, the event's text (or -), the
                                    source's role, name and (or -) current value
                                    as libatspi gives them then, tab-separated.
                                    A line "tree" on stdin prints this process's
                                    (cached) view of the tree, each line after
                                    "tree\\t", then "end". Ends at end of input.
  pyatspi_reader.py places NAME     where each object of NAME is, a line each, as
                                    screen readers ask it: depth, role, extents on
                                    the screen (x, y, width, height), in the window,
                                    the layer, the alpha, whether it contains its own
                                    centre, and the role of its child there (or -),
                                    tab-separated ("-" for an object without a place)
  pyatspi_reader.py keys S KEYSYM...  a keystroke listener (registerKeystrokeListener),
                                    for at most S seconds: prints "ready", then a
                                    line per key: "key", pressed or released,
                                    keysym, keycode, modifiers, text; it consumes
                                    the keys of the keysyms given (in decimal)
libatspi finds the bus itself (the root window's AT_SPI_BUS).
"""
import sys

import pyatspi
from gi.repository import GLib

EVENTS = [
    "object:property-change:accessible-value",
    "object:value-changed",
    "object:property-change:accessible-name",
    "object:text-changed",
    "object:state-changed",
    "object:children-changed",
    "window:create",
    "window:activate",
    "window:deactivate",
    "window:destroy",
]


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def value_of(obj):
    try:
        return str(float(obj.queryValue().currentValue))
    except NotImplementedError:
        return "-"


def lines(obj, depth=0, parent=None):
    try:
        text = obj.queryText()
        text = text.getText(0, -1)
    except NotImplementedError:
        text = "-"
    try:
        v = obj.queryValue()
        values = [str(float(v.minimumValue)), str(float(v.maximumValue)), str(float(v.currentValue))]
    except NotImplementedError:
        values = ["-", "-", "-"]
    states = sorted(int(s) for s in obj.getState().getStates())
    linked = parent is None or obj.parent == parent
    out = ["\t".join([str(depth), str(int(obj.getRole())), ",".join(map(str, states)), obj.name, text] + values +
                     [str(obj.childCount), "1" if linked else "0"])]
    for child in obj:
        out += lines(child, depth + 1, obj)
    return out


def places(obj, depth=0):
    try:
        c = obj.queryComponent()
    except NotImplementedError:
        out = ["\t".join([str(depth), str(int(obj.getRole()))] + ["-"] * 12)]
    else:
        screen = c.getExtents(pyatspi.DESKTOP_COORDS)
        window = c.getExtents(pyatspi.WINDOW_COORDS)
        cx, cy = window.x + window.width // 2, window.y + window.height // 2
        child = c.getAccessibleAtPoint(cx, cy, pyatspi.WINDOW_COORDS)
        fields = [screen.x, screen.y, screen.width, screen.height, window.x, window.y, window.width, window.height,
                  int(c.getLayer()), c.getAlpha(), 1 if c.contains(cx, cy, pyatspi.WINDOW_COORDS) else 0,
                  int(child.getRole()) if child is not None else "-"]
        out = ["\t".join([str(depth), str(int(obj.getRole()))] + [str(f) for f in fields])]
    for child in obj:
        out += places(child, depth + 1)
    return out


def keys(seconds, consume):
    def heard(event):
        pressed = event.type == pyatspi.KEY_PRESSED_EVENT
        print("\t".join(["key", "pressed" if pressed else "released", str(event.id), str(event.hw_code),
                         str(event.modifiers), event.event_string]), flush=True)
        return event.id in consume

    # Every combination of the modifiers, as screen readers register.
    pyatspi.Registry.registerKeystrokeListener(heard, mask=list(range(256)),
                                               kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
                                               synchronous=True, preemptive=True)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


def listen(name, seconds):
    loop_stop = pyatspi.Registry.stop

    def heard(event):
        try:
            source = event.source
            app = source.getApplication()
            if app is None or app.name != name:
                return
            data = event.any_data if isinstance(event.any_data, str) else "-"
            fields = ["event", event.type, str(event.detail1), str(event.detail2), data, source.getRoleName(),
                      source.name, value_of(source)]
        except Exception as e:  # the application is gone: libatspi can't ask it any more
            fields = ["event", event.type, str(event.detail1), str(event.detail2), "-", "gone", type(e).__name__, "-"]
        print("\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields), flush=True)

    def command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop_stop()
            return False
        if line.strip() == "tree":
            app = application(name)
            for out in lines(app) if app is not None else []:
                print("tree\t" + out, flush=True)
            print("end", flush=True)
        return True

    for kind in EVENTS:
        pyatspi.Registry.registerEventListener(heard, kind)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, command)
    GLib.timeout_add(int(seconds * 1000), lambda: loop_stop() and False)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


def main(argv):
    if argv[1] == "apps":
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None:
                print(app.name)
        return 0
    if argv[1] == "tree":
        app = application(argv[2])
        if app is not None:
            print("\n".join(lines(app)))
        return 0
    if argv[1] == "listen":
        return listen(argv[2], float(argv[3]))
    if argv[1] == "places":
        app = application(argv[2])
        if app is not None:
            print("\n".join(places(app)))
        return 0
    if argv[1] == "keys":
        return keys(float(argv[2]), {int(k) for k in argv[3:]})
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
