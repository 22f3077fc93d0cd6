"""Reads the window's two pair lists as a screen reader does, over AT-SPI.

    read_pair_lists.py APPLICATION-NAME

Prints one line per list: "Suchtexte: Müller, alt*", a "*" after each item
that says it is selected. Waits up to 15 s for the application and its lists.
"""
import sys
import time

import pyatspi

NAMES = ("Suchtexte", "Ersetzungstexte")


def find_lists(node, depth=0):
    try:
        found = [node] if node.name in NAMES else []
        children = list(node) if depth < 14 else []
    except Exception:  # an object that went away meanwhile
        return []
    for child in children:
        if child is not None:
            found += find_lists(child, depth + 1)
    return found


def main():
    deadline = time.time() + 15
    while True:
        apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == sys.argv[1]]
        lists = find_lists(apps[0]) if apps else []
        if len(lists) >= len(NAMES) or time.time() > deadline:
            break
        time.sleep(0.3)
    for found in sorted(lists, key=lambda node: NAMES.index(node.name)):
        items = [item.name + ("*" if item.getState().contains(pyatspi.STATE_SELECTED) else "") for item in found]
        print(found.name + ": " + ", ".join(items))


main()
