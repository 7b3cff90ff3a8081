// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "reference/reference_pass.h"
#include "search/compared_files.h"
#include "search/duplicate_search.h"
#include "search/group_files.h"
#include "support/headless_host.h"
#include "support/temp_dir.h"

namespace klonyx {

// Runs a whole duplicate search for a test and gathers what it left in one value: sources and
// progress from the host, group files read back from the program's folder, compared files and
// statistics. PassFor turns an engine and its limits into the pass that RunSearch hands to
// SearchDuplicates, so tests can hold the results of two engines or two thread counts against each
// other.
enum class Engine { kFast, kReference };

inline const char* EngineName(Engine engine) {
  return engine == Engine::kFast ? "Fast" : "Reference";
}

inline ComparisonPass PassFor(Engine engine, ComparisonLimits limits = {}) {
  // The reference pass takes no limits, so those given have no effect on it.
  if (engine == Engine::kReference) return RunReferencePass;
  // The limits are captured by value, as the returned pass outlives this call.
  return [limits](ComparisonContext& context) { RunComparisonPass(context, limits); };
}

// What one search left behind: the source records and the bytes of each group file by id.
struct SearchResult {
  std::vector<std::string> sources;
  std::vector<std::string> group_files;
  int other_group_files = 0;  // .dgrp files beyond the ids of the sources
  int progress_max = -1;
  int progress_steps = 0;
  std::vector<std::string> compared_paths;  // sorted
  ComparedFiles compared;
  SearchStats stats;
};

// Searches `folder` with `program` as the program's folder (its group files deleted first).
inline SearchResult RunSearch(const std::string& folder, HeadlessHost& host,
                              const ComparisonPass& pass, const TempDir& program) {
  // Files left by an earlier search in the same folder would otherwise be counted below as this
  // one's.
  DeleteGroupFiles(program.Folder());
  klonyx::TStringList file_list;
  klonyx::TStringList group_list;
  SearchResult result;
  SearchDuplicates(host, folder, program.Folder(), file_list, group_list, result.compared, pass,
                   result.stats);
  // Taken as the host holds them: a host used again needs its sources cleared first, or the ids
  // below would not match.
  result.sources = host.sources;
  result.progress_max = host.progress_max;
  result.progress_steps = host.progress_steps;
  for (size_t id = 0; id < result.sources.size(); ++id) {
    result.group_files.push_back(ReadFileBytes(GroupFileName(program.Folder(), int(id))));
  }
  int group_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(program.Folder())) {
    if (entry.path().extension() == ".dgrp") ++group_files;
  }
  // Three files for two sources give 1; a negative number means a source has no file.
  result.other_group_files = group_files - int(result.sources.size());
  return result;
}

inline SearchResult RunSearch(const std::string& folder, HeadlessHost& host,
                              const ComparisonPass& pass) {
  TempDir program;
  return RunSearch(folder, host, pass, program);
}

}  // namespace klonyx
