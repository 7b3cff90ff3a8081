#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times two builds of klonyx-bench on one tree, interleaved, and checks they find the same groups.

    before_after.py [--runs N] [--min-seconds S] [--cpus LIST] [--threads N] [--after-cpus LIST]
                    [--after-threads N] [--title TEXT] [--markdown FILE]
                    BEFORE_BENCH AFTER_BENCH TREE

Each runs once untimed (the page cache warmed, the groups of both compared byte for byte), then
N rounds (more, up to 25, until each side has run S seconds in all: a short search's median
needs more runs to stand above the noise), before and after in turn, the order swapped every round so that a drift of the
machine's load weighs on both alike; every run is pinned with taskset to LIST and given --threads N
(without it, the program chooses). --after-cpus and --after-threads set them for the after side
alone: one build on two cores against itself on four tells how it scales. Reports the median,
lowest and highest wall time of each, the median scan and comparison times and the search's own time (klonyx-bench's "search", or
scan and comparison where a build does not tell it), bytes read and peak
memory (klonyx-bench's figures, GNU time's peak); with --markdown, appends one table row to FILE (and the header
first when FILE has none). Bytes read may vary from run to run when threads share a bucket, so
they are given as the median and, when they vary, the range. Exits 1 when the groups differ.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = ("| shape | files | groups | before s | after s | after/before | search s before "
          "| search s after | search after/before | bytes read before | bytes read after "
          "| peak MiB before | peak MiB after | groups |\n"
          "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n")

FIGURES = {
    "files": (r"engine \w+: (\d+) files, (\d+) groups", lambda m: (int(m[1]), int(m[2]))),
    "split": (r"scan ([\d.]+) s, comparison ([\d.]+) s", lambda m: (float(m[1]), float(m[2]))),
    "bytes": (r"bytes read (\d+)", lambda m: int(m[1])),
}
# The search alone, without the process's start and the benchmark's clean-up after it; a build
# older than this line tells only its scan and comparison.
SEARCH = r"\nsearch ([\d.]+) s"


def run_once(command, output, peak_file):
    """Wall seconds and the figures klonyx-bench printed on stderr; groups go to `output`.

    The peak memory is GNU time's: a process keeps the peak of the one it was started from across
    exec, so a child of this one would count this process's memory as its own."""
    with open(output, "wb") as groups:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                              stdout=groups, stderr=subprocess.PIPE, check=False)
        seconds = time.perf_counter() - start
    text = done.stderr.decode(errors="replace")
    if done.returncode != 0:
        sys.exit("before_after.py: %s failed (%d): %s" % (" ".join(command), done.returncode, text))
    figures = {}
    for name, (pattern, value) in FIGURES.items():
        found = re.search(pattern, text)
        if not found:
            sys.exit("before_after.py: no '%s' in the output of %s" % (name, " ".join(command)))
        figures[name] = value(found)
    found = re.search(SEARCH, text)
    figures["search"] = float(found[1]) if found else sum(figures["split"])
    with open(peak_file) as peak:
        figures["peak"] = int(peak.read().split()[-1]) / 1024.0
    return seconds, figures


def megabytes(count):
    return "%.1f MB" % (count / 1e6)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-seconds", type=float, default=0.0)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--threads")
    parser.add_argument("--after-cpus")
    parser.add_argument("--after-threads")
    parser.add_argument("--title", default="")
    parser.add_argument("--markdown")
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("tree")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        sys.exit("before_after.py: --runs wants at least 1")

    def command(bench, cpus, threads):
        threads = ["--threads", threads] if threads else []
        return ["taskset", "-c", cpus, bench, "--subfolders"] + threads + [arguments.tree]

    sides = {"before": command(arguments.before, arguments.cpus, arguments.threads),
             "after": command(arguments.after, arguments.after_cpus or arguments.cpus,
                              arguments.after_threads or arguments.threads)}
    work = tempfile.mkdtemp(prefix="before-after-")
    outputs = {side: os.path.join(work, side + ".txt") for side in sides}
    peak_file = os.path.join(work, "peak.txt")
    first = {side: run_once(sides[side], outputs[side], peak_file)[1] for side in sides}
    with open(outputs["before"], "rb") as before, open(outputs["after"], "rb") as after:
        same_groups = before.read() == after.read()

    times = {side: [] for side in sides}
    splits = {side: [] for side in sides}
    read = {side: [first[side]["bytes"]] for side in sides}
    searches = {side: [] for side in sides}
    peaks = {side: first[side]["peak"] for side in sides}
    scratch = os.path.join(work, "timed.txt")
    round_number = 0
    while round_number < arguments.runs or (
            round_number < max(arguments.runs, 25) and
            min(sum(times[side]) for side in sides) < arguments.min_seconds):
        order = ["before", "after"] if round_number % 2 == 0 else ["after", "before"]
        for side in order:
            seconds, figures = run_once(sides[side], scratch, peak_file)
            times[side].append(seconds)
            splits[side].append(figures["split"])
            read[side].append(figures["bytes"])
            searches[side].append(figures["search"])
            peaks[side] = max(peaks[side], figures["peak"])
        round_number += 1
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    os.rmdir(work)

    median = {side: statistics.median(times[side]) for side in sides}
    search = {side: statistics.median(searches[side]) for side in sides}

    def bytes_read(side):
        low, high = min(read[side]), max(read[side])
        text = megabytes(statistics.median_low(read[side]))
        return text if low == high else "%s (%s–%s)" % (text, megabytes(low), megabytes(high))

    for side in sides:
        scan = statistics.median(split[0] for split in splits[side])
        compare = statistics.median(split[1] for split in splits[side])
        print("  %-6s median %7.3f s (%.3f to %.3f, %d runs), scan %.3f s, comparison %.3f s, "
              "search %.3f s, bytes read %s, peak %.1f MiB" %
              (side, median[side], min(times[side]), max(times[side]), len(times[side]), scan,
               compare, search[side], bytes_read(side), peaks[side]))
    ratio = median["after"] / max(median["before"], 1e-9)
    verdict = "same" if same_groups else "DIFFER"
    search_ratio = search["after"] / max(search["before"], 1e-9)
    print("  after/before %.2f, search alone %.2f; groups %s" % (ratio, search_ratio, verdict))

    if arguments.markdown:
        files, groups = first["after"]["files"]
        cells = [arguments.title, str(files), str(groups)]
        cells += ["%.3f (%.3f–%.3f)" % (median[side], min(times[side]), max(times[side]))
                  for side in sides]
        cells += ["%.2f" % ratio] + ["%.3f" % search[side] for side in sides]
        cells += ["%.2f" % search_ratio]
        cells += [bytes_read(side) for side in sides]
        cells += ["%.1f" % peaks[side] for side in sides]
        cells += [verdict]
        with open(arguments.markdown, "a+") as table:
            table.seek(0)
            if "| shape |" not in table.read():
                table.write(HEADER)
            table.write("| %s |\n" % " | ".join(cells))
    if not same_groups:
        sys.exit(1)


if __name__ == "__main__":
    main()
