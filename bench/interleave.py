#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times commands side by side in interleaved rounds and reports medians and peak memory.

    interleave.py [--runs N] [--title TEXT] [--markdown FILE] NAME=COMMAND...

Round after round, each command runs once, in the given order, its output thrown away; so a
change of the machine's load or of the page cache meanwhile weighs on all of them alike. Reports
each command's median, lowest and highest wall time and its peak resident memory; with --markdown,
appends one table row to FILE: the title, each median, each peak, then the first command's median
over every other's.
"""

import argparse
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command, peak_file):
    """Wall time in seconds and peak resident memory in MiB of one run of `command`.

    GNU time reports the peak: a child forked from this process would count this process's
    memory as its own."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("interleave.py: %s failed (%d)" % (shlex.join(command), done.returncode))
    with open(peak_file) as peak:
        return seconds, int(peak.read().split()[-1]) / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--title", default="")
    parser.add_argument("--markdown")
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    arguments = parser.parse_args()
    commands = [argument.split("=", 1) for argument in arguments.commands]
    times = {name: [] for name, _ in commands}
    peaks = {name: 0.0 for name, _ in commands}
    peak_file = tempfile.NamedTemporaryFile(prefix="interleave-")
    for _ in range(arguments.runs):
        for name, command in commands:
            seconds, peak = run_once(shlex.split(command), peak_file.name)
            times[name].append(seconds)
            peaks[name] = max(peaks[name], peak)

    medians = {name: statistics.median(runs) for name, runs in times.items()}
    for name, runs in times.items():
        print("  %-12s median %8.3f s  (%.3f to %.3f, %d runs)  peak %7.1f MiB" %
              (name, medians[name], min(runs), max(runs), len(runs), peaks[name]))
    first = commands[0][0]
    for name, _ in commands[1:]:
        print("  %s / %s = %.2f" % (first, name, medians[first] / max(medians[name], 1e-9)))
    if arguments.markdown:
        cells = [arguments.title]
        cells += ["%.3f s" % medians[name] for name, _ in commands]
        cells += ["%.0f MiB" % peaks[name] for name, _ in commands]
        cells += ["%.2f" % (medians[first] / max(medians[name], 1e-9)) for name, _ in commands[1:]]
        with open(arguments.markdown, "a") as table:
            if table.tell() == 0:
                names = [name for name, _ in commands]
                header = ["tree"] + names + ["peak " + name for name in names]
                header += ["%s/%s" % (first, name) for name in names[1:]]
                table.write("| %s |\n|%s\n" % (" | ".join(header), "---|" * len(header)))
            table.write("| %s |\n" % " | ".join(cells))


if __name__ == "__main__":
    main()
