// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/string_list.h"
#include "search/folder_scan.h"
#include "search/group_output.h"
#include "search/search_host.h"

// What a search costs; cheap enough to count always, read by the benchmark.
struct SearchStats {
  double scan_seconds = 0;
  double compare_seconds = 0;
  std::uint64_t bytes_read = 0;    // bytes of the searched files read for comparison
  std::uint64_t files_opened = 0;  // successful opens of searched files
};

// What a comparison pass works on: the scanned working list in search order (reversed already
// when asked), the extension option as read once, and where the groups go.
struct ComparisonContext {
  SearchHost& host;
  klonyx::TStringList& file_list;
  const RecordFolders& folders;  // where each record of file_list was listed
  bool compare_extensions;
  GroupOutput& output;
  SearchStats& stats;
};

// A comparison pass: steps the host's progress n-1 times for n records and emits every group,
// ids in the order of their sources' positions.
using ComparisonPass = std::function<void(ComparisonContext&)>;

// Bounds of the fast pass. The result never depends on them; tests shrink them to reach every
// path with small files.
struct ComparisonLimits {
  // A part's files are read a block at a time: the first block small, since most files that
  // differ do so early, then as large as what was read so far, up to the largest block.
  std::size_t first_block = 4096;
  std::size_t block_size = 1 << 20;         // the largest block
  std::size_t lockstep_budget = 32 << 20;   // bytes of blocks held at once for one part
  std::size_t max_open_files = 256;         // a larger bucket is narrowed with files opened in turn
  std::size_t narrowing_budget = 16 << 20;  // bytes held at once while narrowing
  std::size_t min_narrowing_chunk = 256;
};

// The program's comparison pass: records bucketed by size (and extension), each bucket's files
// opened once and read in lockstep until their contents part, then the first record of each set of
// equal files is its source and the others, other than further names of the source itself, its
// duplicates.
void RunComparisonPass(ComparisonContext& context, const ComparisonLimits& limits = {});
