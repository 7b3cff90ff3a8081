// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "platform/string_list.h"
#include "search/folder_scan.h"
#include "search/group_output.h"
#include "search/pass_values.h"
#include "search/scanned_files.h"
#include "search/search_host.h"

namespace klonyx {

// What a comparison pass works on: the scanned working list in search order (reversed already
// when asked) with the same files typed, the extension option as read once, and where the groups
// go.
struct ComparisonContext {
  SearchHost& host;
  klonyx::TStringList& file_list;
  const ScannedFiles& files;  // one per record of file_list, in its order
  bool compare_extensions;
  GroupOutput& output;
  SearchStats& stats;
};

// A comparison pass: steps the host's progress n-1 times for n records and emits every group,
// ids in the order of their sources' positions.
using ComparisonPass = std::function<void(ComparisonContext&)>;

// The program's comparison pass: records bucketed by size (and extension), each bucket's files
// opened once and read in lockstep until their contents part, then the first record of each set of
// equal files is its source and the others, other than further names of the source itself, its
// duplicates.
void RunComparisonPass(ComparisonContext& context, const ComparisonLimits& limits = {});

}  // namespace klonyx
