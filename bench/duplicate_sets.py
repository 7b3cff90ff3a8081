#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tells whether duplicate finders found the same duplicate sets.

    duplicate_sets.py NAME=FILE NAME=FILE...

Each FILE is a finder's output: groups of paths, one a line, a blank line after each group
(klonyx-bench, klonyx-floor, jdupes -q), or an rdfind results file. The finders differ in which
names of a file they show: some follow links, some keep one name of a file with several hard links,
not always the same. So each set is compared as the set of distinct files (device and inode) its
paths name; empty files are left out (jdupes and rdfind skip them), and a set left with fewer than
two files is dropped. Exits 1 when the sets differ.
"""

import os
import sys


def identity(path):
    info = os.stat(path)
    return (info.st_dev, info.st_ino) if info.st_size > 0 else None


def as_set(paths):
    files = frozenset(filter(None, map(identity, paths)))
    return files if len(files) >= 2 else None


def blank_separated(lines):
    group = []
    for line in lines + [b""]:
        if line:
            group.append(line)
        elif group:
            yield group
            group = []


def rdfind_groups(lines):
    """Lines "DUPTYPE_… id depth size device inode priority name"; a group's lines share |id|."""
    groups = {}
    for line in lines:
        if line.startswith(b"#") or not line:
            continue
        fields = line.split(b" ", 7)
        groups.setdefault(abs(int(fields[1])), []).append(fields[7])
    return groups.values()


def duplicate_sets(file_name):
    with open(file_name, "rb") as text:
        lines = text.read().split(b"\n")
    groups = rdfind_groups(lines) if lines[0].startswith(b"# Automatically generated") \
        else blank_separated(lines)
    return set(filter(None, map(as_set, groups)))


def main():
    if len(sys.argv) < 3 or not all("=" in argument for argument in sys.argv[1:]):
        sys.exit("usage: duplicate_sets.py NAME=FILE NAME=FILE...")
    results = {}
    for argument in sys.argv[1:]:
        name, file_name = argument.split("=", 1)
        results[name] = duplicate_sets(file_name)
        print("  %s: %d sets, %d files" %
              (name, len(results[name]), sum(len(s) for s in results[name])))
    first = next(iter(results.values()))
    differ = [name for name, sets in results.items() if sets != first]
    if differ:
        print("  duplicate sets DIFFER: %s against %s" % (", ".join(differ), next(iter(results))))
        sys.exit(1)
    print("  duplicate sets agree")


if __name__ == "__main__":
    main()
