#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads an application's accessible tree from the accessibility bus the way
a screen reader does, through plain D-Bus calls (python3-dbus).

  atspi_reader.py wait-registry     until the registry answers
  atspi_reader.py apps              the registered applications' names, a line each
  atspi_reader.py tree NAME         the tree of the application NAME, an object a
                                    line, depth first (nothing if it isn't there)
A tree line has tab-separated fields: depth, role, states (comma-separated),
name, text (or -), minimum, maximum and current value (or -), child count, and
whether the parent it names is the object above it.
The bus's address comes from KOVSYS_ATSPI_ADDRESS.
"""
import os
import sys
import time

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"
REGISTRY = "org.a11y.atspi.Registry"
ROOT = "/org/a11y/atspi/accessible/root"
TIMEOUT = 5


def bus():
    return dbus.bus.BusConnection(os.environ["KOVSYS_ATSPI_ADDRESS"])


def prop(obj, interface, name):
    return obj.Get(interface, name, dbus_interface=PROPERTIES, timeout=TIMEOUT)


def states(obj):
    words = obj.GetState(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)
    return sorted(i * 32 + bit for i, word in enumerate(words) for bit in range(32) if int(word) & (1 << bit))


def node(connection, name, path):
    obj = connection.get_object(name, path, introspect=False)
    interfaces = [str(i) for i in obj.GetInterfaces(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)]
    out = {
        "path": str(path),
        "name": str(prop(obj, ACCESSIBLE, "Name")),
        "role": int(obj.GetRole(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)),
        "states": states(obj),
        "interfaces": interfaces,
        "childCount": int(prop(obj, ACCESSIBLE, "ChildCount")),
    }
    parent = prop(obj, ACCESSIBLE, "Parent")
    out["parent"] = [str(parent[0]), str(parent[1])]
    if "org.a11y.atspi.Value" in interfaces:
        for p in ("MinimumValue", "MaximumValue", "CurrentValue"):
            out[p] = float(prop(obj, "org.a11y.atspi.Value", p))
    if "org.a11y.atspi.Text" in interfaces:
        count = int(prop(obj, "org.a11y.atspi.Text", "CharacterCount"))
        out["characterCount"] = count
        out["text"] = str(obj.GetText(0, -1, dbus_interface="org.a11y.atspi.Text", timeout=TIMEOUT))
    children = obj.GetChildren(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)
    out["children"] = [node(connection, str(c[0]), c[1]) for c in children]
    return out


def applications(connection):
    registry = connection.get_object(REGISTRY, ROOT, introspect=False)
    apps = []
    for child in registry.GetChildren(dbus_interface=ACCESSIBLE, timeout=TIMEOUT):
        try:
            app = connection.get_object(str(child[0]), child[1], introspect=False)
            apps.append((str(prop(app, ACCESSIBLE, "Name")), str(child[0]), child[1]))
        except dbus.DBusException:
            pass  # gone meanwhile
    return apps


def lines(tree, depth=0, parent=None):
    out = []
    values = [str(tree[p]) if p in tree else "-" for p in ("MinimumValue", "MaximumValue", "CurrentValue")]
    linked = parent is None or tree["parent"][1] == parent
    out.append("\t".join([str(depth), str(tree["role"]), ",".join(map(str, tree["states"])), tree["name"],
                          tree.get("text", "-")] + values + [str(tree["childCount"]), "1" if linked else "0"]))
    for child in tree["children"]:
        out += lines(child, depth + 1, tree["path"])
    return out


def main(argv):
    if argv[1] == "wait-registry":
        for _ in range(200):
            try:
                applications(bus())
                return 0
            except dbus.DBusException:
                time.sleep(0.05)
        return 1
    connection = bus()
    if argv[1] == "apps":
        for a in applications(connection):
            print(a[0])
        return 0
    if argv[1] == "tree":
        for name, owner, path in applications(connection):
            if name == argv[2]:
                print("\n".join(lines(node(connection, owner, path))))
                return 0
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
