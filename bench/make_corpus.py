#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes a deterministic tree of files for the search benchmark.

    make_corpus.py SEED FOLDER SCALE

SCALE 1.0 gives about 200,000 files and 2.5 GiB: nested folders; unique files from 0 bytes to tens
of MiB; groups of 2 to 5 copies spread across folders; sets of equal-size files that differ only in
their first byte, only at byte 1024, or only in their last byte; many equal-size unique files;
empty files; hard links and links to files. The same SEED and SCALE always give the same tree.
"""

import os
import random
import sys

POOL_SIZE = 1 << 22  # random bytes that file contents are cut from


class Corpus:
    def __init__(self, seed, folder, scale):
        self.random = random.Random(seed)
        self.folder = folder
        self.scale = scale
        self.pool = self.random.randbytes(POOL_SIZE)
        self.folders = []
        self.files = []  # regular files written so far, for links
        self.serial = 0
        self.bytes = 0

    def count(self, at_scale_one):
        return max(1, int(at_scale_one * self.scale))

    def make_folders(self):
        self.folders = [self.folder]
        for _ in range(self.count(4000)):
            parent = self.random.choice(self.folders[-200:] if self.random.random() < 0.5
                                        else self.folders)
            if parent.count(os.sep) - self.folder.count(os.sep) >= 8:
                parent = self.folder
            path = os.path.join(parent, "d%05d" % len(self.folders))
            os.makedirs(path, exist_ok=True)
            self.folders.append(path)

    def size(self):
        """Mostly small files, some medium, a few large."""
        roll = self.random.random()
        if roll < 0.00012:
            return self.random.randint(8 << 20, 40 << 20)
        if roll < 0.012:
            return int(2 ** self.random.uniform(16, 20))
        return int(2 ** self.random.uniform(0, 14.5))

    def content(self, size):
        """Bytes no other call returns: a serial number, then bytes cut from the pool."""
        self.serial += 1
        head = self.serial.to_bytes(8, "little")
        parts = [head[:size]]
        left = size - len(parts[0])
        while left > 0:
            start = self.random.randrange(POOL_SIZE - 1)
            piece = self.pool[start:start + min(left, POOL_SIZE - start)]
            parts.append(piece)
            left -= len(piece)
        return b"".join(parts)

    def write(self, data, extension=".dat"):
        folder = self.random.choice(self.folders)
        name = "f%07d%s" % (len(self.files), extension)
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(data)
        self.files.append(path)
        self.bytes += len(data)
        return path

    def unique_files(self):
        for _ in range(self.count(160000)):
            self.write(self.content(self.size()), self.random.choice([".dat", ".txt", ".jpg", ""]))

    def copy_groups(self):
        for _ in range(self.count(6000)):
            data = self.content(self.size())
            extension = self.random.choice([".dat", ".jpg"])
            for _ in range(self.random.randint(2, 5)):
                self.write(data, extension)
        for _ in range(self.count(6)):  # large copies
            data = self.content(self.random.randint(8 << 20, 30 << 20))
            for _ in range(self.random.randint(2, 3)):
                self.write(data, ".iso")

    def near_copies(self):
        """Equal sizes that part only at the first byte, at byte 1024, or at the last byte."""
        for _ in range(self.count(1000)):
            size = self.random.choice([2048, 4096, 8192, 65536, 70000, 300000])
            base = self.content(size)
            for where in (0, 1024, size - 1):
                changed = bytearray(base)
                changed[where] ^= 0xFF
                self.write(bytes(changed), ".bin")
            self.write(base, ".bin")

    def equal_size_uniques(self):
        for size, count in ((4096, 6000), (65536, 1500), (1 << 20, 150)):
            for _ in range(self.count(count)):
                self.write(self.content(size), ".blk")

    def empty_files(self):
        for _ in range(self.count(2000)):
            self.write(b"", ".empty")

    def links(self):
        regular = list(self.files)
        for index in range(self.count(1500)):
            target = self.random.choice(regular)
            folder = self.random.choice(self.folders)
            os.link(target, os.path.join(folder, "h%06d.lnk" % index))
        for index in range(self.count(500)):
            target = self.random.choice(regular)
            folder = self.random.choice(self.folders)
            os.symlink(target, os.path.join(folder, "s%06d.sym" % index))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_corpus.py SEED FOLDER SCALE")
    seed, folder, scale = int(sys.argv[1]), os.path.abspath(sys.argv[2]), float(sys.argv[3])
    if os.path.exists(folder) and os.listdir(folder):
        sys.exit("make_corpus.py: %s exists and is not empty" % folder)
    os.makedirs(folder, exist_ok=True)
    corpus = Corpus(seed, folder, scale)
    corpus.make_folders()
    corpus.unique_files()
    corpus.copy_groups()
    corpus.near_copies()
    corpus.equal_size_uniques()
    corpus.empty_files()
    corpus.links()
    print("%d files, %d folders, %.2f GiB in %s" %
          (len(corpus.files), len(corpus.folders), corpus.bytes / (1 << 30), folder))


if __name__ == "__main__":
    main()
