#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a screen reader learns of a running program over the AT-SPI bus.

  atspi_tree.py dump APP            every object of APP's windows: depth, role, name, a line each
  atspi_tree.py focus APP SECONDS   for SECONDS, each object of APP that takes the focus:
                                    its role, name and the name of the list it lies in

Exits 3 when APP is not on the bus within 10 seconds.
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def find_application(name):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.lower() == name.lower():
                return app
        time.sleep(0.2)
    return None


def dump(node, depth=0):
    print(f"{depth}\t{node.getRoleName()}\t{node.name}")
    # A list's rows are its children; a long list is cut so the dump stays readable.
    for i in range(min(node.childCount, 50)):
        child = node.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1)


def enclosing_list(node):
    parent = node.parent
    while parent is not None:
        if parent.getRoleName() in ("list", "table", "tree table"):
            return parent.name
        parent = parent.parent
    return ""


def watch_focus(app_name, seconds):
    def on_focus(event):
        if not event.detail1:
            return
        source = event.source
        try:
            if source.getApplication().name.lower() != app_name.lower():
                return
            print(f"{source.getRoleName()}\t{source.name}\t{enclosing_list(source)}", flush=True)
        except Exception:  # the object went while we asked
            pass

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    print("listening", flush=True)
    pyatspi.Registry.start()


def main():
    command, app_name = sys.argv[1], sys.argv[2]
    app = find_application(app_name)
    if app is None:
        print(f"no application named {app_name} on the accessibility bus", file=sys.stderr)
        sys.exit(3)
    if command == "dump":
        dump(app)
    elif command == "focus":
        watch_focus(app_name, float(sys.argv[3]))


main()
