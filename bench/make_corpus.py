#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes a deterministic tree of files for the search benchmark.

    make_corpus.py [--shape SHAPE] [--count N] [--size BYTES] SEED FOLDER [SCALE]

The default shape, mixed: SCALE 1.0 gives about 200,000 files and 2.5 GiB: nested folders; unique files from 0 bytes to tens
of MiB; groups of 2 to 5 copies spread across folders; sets of equal-size files that differ only in
their first byte, only at byte 1024, or only in their last byte; many equal-size unique files;
empty files; hard links and links to files.

The other shapes each stand for one kind of tree (see their makers below): home, source, tail,
late, pairs, media and small. SCALE multiplies their default count; --count and --size set it outright.
The same arguments always give the same tree.
"""

import argparse
import math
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
        return self.write_in(folder, "f%07d%s" % (len(self.files), extension), data)

    def write_in(self, folder, name, data):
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


class Shapes(Corpus):
    """Trees of one shape each, for measuring one kind of work: COUNT files (or pairs) of SIZE."""

    def __init__(self, seed, folder, count, size):
        super().__init__(seed, folder, 1.0)
        self.wanted = count
        self.file_size = size

    def spread_folders(self, files_per_folder, depth=8):
        """Nested folders, about `files_per_folder` files each once the tree is full."""
        self.scale = 1.0
        self.folders = [self.folder]
        for _ in range(max(0, self.wanted // files_per_folder - 1)):
            parent = self.random.choice(self.folders[-50:] if self.random.random() < 0.7
                                        else self.folders)
            if parent.count(os.sep) - self.folder.count(os.sep) >= depth:
                parent = self.folder
            path = os.path.join(parent, "d%05d" % len(self.folders))
            os.makedirs(path, exist_ok=True)
            self.folders.append(path)

    def copy_of_earlier(self, extension):
        """A copy of a file written earlier (a new inode, the same bytes)."""
        with open(self.random.choice(self.files), "rb") as source:
            return self.write(source.read(), extension)

    def changed(self, data, where):
        changed = bytearray(data)
        changed[where] ^= 0xFF
        return bytes(changed)

    def home(self):
        """A home folder: log-normal sizes (median 4 KiB, mean about 40 KiB), a tenth of the files
        copies of others, some same-size files that differ at one byte, hard links, empty files."""
        self.spread_folders(25)
        made = 0
        while made < self.wanted:
            roll = self.random.random()
            extension = self.random.choice([".jpg", ".txt", ".pdf", ".odt", ".mp3", ""])
            if roll < 0.10 and self.files:
                self.copy_of_earlier(extension)
            elif roll < 0.115 and self.files:
                with open(self.random.choice(self.files), "rb") as source:
                    data = source.read()
                if data:
                    self.write(self.changed(data, self.random.randrange(len(data))), extension)
            elif roll < 0.12 and self.files:
                target = self.random.choice(self.files)
                os.link(target, os.path.join(self.random.choice(self.folders), "h%07d" % made))
            elif roll < 0.125:
                self.write(b"", extension)
            else:
                size = int(min(self.random.lognormvariate(math.log(4096), 2.1), 512 << 20))
                self.write(self.content(size), extension)
            made += 1

    def source(self):
        """Source trees: projects of small files checked out once to three times, each later
        checkout keeping two files in three as they are and editing the rest; a few common files
        (licences, empty modules) everywhere."""
        common = [self.content(int(self.random.lognormvariate(math.log(600), 1.0)))
                  for _ in range(50)]
        made = 0
        while made < self.wanted:
            project = [(self.random.choice([".c", ".h", ".py", ".js", ".md"]),
                        int(min(self.random.lognormvariate(math.log(2500), 1.3), 2 << 20)))
                       for _ in range(self.random.randint(300, 3000))]
            contents = [self.random.choice(common) if self.random.random() < 0.03
                        else self.content(size) for _, size in project]
            checkouts = self.random.choices([1, 2, 3], weights=[55, 30, 15])[0]
            for checkout in range(checkouts):
                root = os.path.join(self.folder, "p%05d-%d" % (self.serial, checkout))
                folders = [root]
                os.makedirs(root)
                self.folders.append(root)
                for index, ((extension, _), data) in enumerate(zip(project, contents)):
                    if index % 8 == 7:  # about eight files a folder, up to six deep
                        parent = self.random.choice(folders[-10:])
                        if parent.count(os.sep) - root.count(os.sep) >= 6:
                            parent = root
                        folders.append(os.path.join(parent, "m%04d" % index))
                        os.makedirs(folders[-1])
                        self.folders.append(folders[-1])
                    if checkout > 0 and self.random.random() >= 2 / 3 and data:
                        data = (self.changed(data, self.random.randrange(len(data)))
                                if self.random.random() < 0.5 else data + b"\n")
                    self.write_in(folders[-1], "s%04d%s" % (index, extension), data)
                    made += 1

    def tail(self):
        """COUNT files of SIZE bytes equal but for the last byte, which is the file's number
        modulo 256: one bucket whose files part only at their end."""
        self.spread_folders(1000, depth=2)
        base = bytearray(self.content(self.file_size))
        for index in range(self.wanted):
            base[-1] = index % 256
            self.write(bytes(base), ".bin")

    def late(self):
        """COUNT files of SIZE bytes built on one base, each changed at one random offset, and
        about a tenth true copies of files written before: one bucket whose files part late and
        anywhere, too large to be held open at once."""
        self.spread_folders(1000, depth=2)
        base = self.content(self.file_size)
        for _ in range(self.wanted):
            if self.random.random() < 0.10 and self.files:
                self.copy_of_earlier(".bin")
            else:
                self.write(self.changed(base, self.random.randrange(self.file_size)), ".bin")

    def pairs(self):
        """COUNT pairs of SIZE-byte files, each pair equal but for its last byte; pairs part at
        their first bytes. Written block by block: SIZE may be many GiB."""
        for pair in range(self.wanted):
            head = self.content(8)
            starts = [self.random.randrange(POOL_SIZE // 2) for _ in range(64)]
            for member in range(2):
                path = os.path.join(self.folder, "pair%03d-%d.img" % (pair, member))
                with open(path, "wb") as out:
                    left, block = self.file_size, 0
                    while left > 0:
                        piece = (head if block == 0 else b"") + self.pool[
                            starts[block % 64]:starts[block % 64] + (POOL_SIZE // 2)]
                        piece = piece[:left]
                        if left == len(piece):
                            piece = piece[:-1] + bytes([member])
                        out.write(piece)
                        left -= len(piece)
                        block += 1
                self.files.append(path)
                self.bytes += self.file_size

    def media(self):
        """COUNT media files of 1 to 10 MB: a tenth copies of others, one in twenty the same size
        as another but with its last 4 KiB (the tags) or its first 4 KiB rewritten."""
        self.spread_folders(50, depth=3)
        made = 0
        while made < self.wanted:
            roll = self.random.random()
            extension = self.random.choice([".jpg", ".mp4", ".flac", ".raw"])
            if roll < 0.10 and self.files:
                self.copy_of_earlier(extension)
            elif roll < 0.15 and self.files:
                with open(self.random.choice(self.files), "rb") as source:
                    data = bytearray(source.read())
                at = 0 if self.random.random() < 0.5 else len(data) - 4096
                data[at:at + 4096] = self.content(4096)
                self.write(bytes(data), extension)
            else:
                self.write(self.content(self.random.randint(1000000, 10000000)), extension)
            made += 1

    def small(self):
        """COUNT small files (1 byte to 4 KiB, log-uniform), a tenth copies of others, a thousand a
        folder in two levels."""
        per_folder = 1000
        made = 0
        while made < self.wanted:
            folder = os.path.join(self.folder, "d%03d" % (made // (per_folder * 100)),
                                  "d%02d" % (made // per_folder % 100))
            os.makedirs(folder, exist_ok=True)
            self.folders.append(folder)
            for _ in range(min(per_folder, self.wanted - made)):
                if self.random.random() < 0.10 and self.files:
                    with open(self.random.choice(self.files), "rb") as source:
                        data = source.read()
                else:
                    data = self.content(int(2 ** self.random.uniform(0, 12)))
                self.write_in(folder, "f%07d" % made, data)
                made += 1


# Each shape: what it makes, its default COUNT and SIZE.
SHAPES = {
    "home": (Shapes.home, 200000, 0),
    "source": (Shapes.source, 400000, 0),
    "tail": (Shapes.tail, 40000, 64 << 10),
    "late": (Shapes.late, 30000, 256 << 10),
    "pairs": (Shapes.pairs, 10, 1 << 30),
    "media": (Shapes.media, 2000, 0),
    "small": (Shapes.small, 1000000, 0),
}


def byte_count(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(float(text[:-1]) * units[text[-1].upper()]) if text[-1:].upper() in units \
        else int(text)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shape", choices=["mixed"] + list(SHAPES), default="mixed")
    parser.add_argument("--count", type=int, help="files (pairs for --shape pairs)")
    parser.add_argument("--size", type=byte_count, help="bytes a file (tail, late, pairs): 64K, 1G")
    parser.add_argument("seed", type=int)
    parser.add_argument("folder")
    parser.add_argument("scale", type=float, nargs="?", default=1.0,
                        help="multiplies the default count")
    arguments = parser.parse_args()
    folder = os.path.abspath(arguments.folder)
    if os.path.exists(folder) and os.listdir(folder):
        sys.exit("make_corpus.py: %s exists and is not empty" % folder)
    os.makedirs(folder, exist_ok=True)
    if arguments.shape == "mixed":
        corpus = Corpus(arguments.seed, folder, arguments.scale)
        corpus.make_folders()
        corpus.unique_files()
        corpus.copy_groups()
        corpus.near_copies()
        corpus.equal_size_uniques()
        corpus.empty_files()
        corpus.links()
    else:
        make, count, size = SHAPES[arguments.shape]
        count = arguments.count or max(1, int(count * arguments.scale))
        corpus = Shapes(arguments.seed, folder, count, arguments.size or size)
        make(corpus)
    print("%d files, %d folders, %.2f GiB in %s" %
          (len(corpus.files), len(corpus.folders), corpus.bytes / (1 << 30), folder))


if __name__ == "__main__":
    main()
