// SPDX-License-Identifier: MIT
#pragma once

// The values the whole comparison shares, from the pass down to the files it reads: why a file
// matched nothing, what a search cost, and the bounds it reads within. Plain values only, so the
// reading layer can use them without seeing the pass, the scan or the output.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace klonyx {

// Why a file that shares its size with others matched nothing.
enum class PassedOver : std::uint8_t {
  kNone,         // it did not: it was compared
  kLocked,       // another program holds it
  kUnreadable,   // it could not be opened or read
  kGone,         // its name led nowhere any more
  kChanged,      // it changed, or another file took its name, while it was read
  kSpecial,      // it is no regular file now
  kUnknownSize,  // it served bytes past its size: it grows, or its file system does not know it
};
constexpr std::size_t kPassedOverReasons = 7;
// How the benchmark names a reason.
const char* PassedOverName(PassedOver why);

// What a search costs; cheap enough to count always, read by the benchmark.
struct SearchStats {
  double scan_seconds = 0;
  double compare_seconds = 0;
  std::uint64_t bytes_read = 0;    // bytes of the searched files read for comparison
  std::uint64_t files_opened = 0;  // successful opens of searched files
  // Records of the list that matched nothing, by why (kNone: for a reason not told).
  std::array<std::uint64_t, kPassedOverReasons> passed_over{};
};

// Bounds of the fast pass. The result never depends on them; tests shrink them to reach every
// path with small files.
struct ComparisonLimits {
  // A part's files are read a block at a time: the first block small, since most files that
  // differ do so early, then a block at their end, since files that differ late often do so near
  // it, then the middle in blocks as large as what was read so far, up to the largest block.
  std::size_t first_block = 4096;
  std::size_t last_block = 4096;   // 0: the end is read in its turn
  std::size_t whole_file = 16384;  // a file smaller than this is read whole at once
  // A bucket read in turns opens each file for its head, and then again for anything it shares
  // with others past it. A file no larger than this may be hashed whole at that first open: files
  // that part in their middle are told apart by that one read, and copies are not read again for
  // their first and last blocks. Such a file is fetched whole as it is opened anyway. Larger files
  // are best read only as far as they agree: at 256 KiB, reading each whole took longer.
  std::size_t whole_in_turns = 192 << 10;
  std::size_t block_size = 256 << 10;     // the largest block
  std::size_t lockstep_budget = 1 << 20;  // bytes of blocks held at once for one part
  // A larger part is read one file at a time, by hash, and each set of equal hashes compared
  // byte for byte in turns. The process's own limit on open files lowers it further.
  std::size_t max_open_files = 4096;
  std::size_t narrowing_budget = 4 << 20;  // bytes of first blocks held at once for such a part
  std::size_t min_narrowing_chunk = 256;
  // Buckets are split on this many worker threads while the calling thread hands out the groups;
  // 0: one per core, once a search has enough records to be worth it. One also keeps a large
  // bucket on its splitter's thread alone.
  std::size_t threads = 0;
  // Bits of every hash kept where hashes decide what is compared with what: fewer make different
  // files share hashes, so tests reach the byte comparison that settles every set of equal hashes.
  unsigned hash_bits = 128;
  // Runs on the reading thread right after each read of a searched file, with its descriptor,
  // before anything is made of the bytes; empty in the program. Tests change files there, between
  // a read and the checks after it, on whichever thread reads.
  std::function<void(int file)> after_each_read;
};

}  // namespace klonyx
