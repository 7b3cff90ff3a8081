// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/string_list.h"
#include "search/compared_files.h"
#include "search/duplicate_search.h"
#include "search/group_files.h"
#include "search/records.h"
#include "support/file_status.h"
#include "support/file_times.h"
#include "support/headless_host.h"
#include "support/temp_dir.h"

namespace klonyx {

// One search over a real tree, with a real program folder for the group files, run as the search
// command runs it (the old group files deleted first), and the deletion the window does with its
// result: a group's file is loaded and each duplicate it lists goes through ComparedFiles::Erase.
struct FaultSearch {
  TempDir tree;
  TempDir program;
  HeadlessHost host;  // the host of Run() without one of its own
  klonyx::TStringList file_list;
  klonyx::TStringList group_list;
  ComparedFiles compared;

  FaultSearch() { host.search_subfolders = true; }

  void Run() { Run(host); }
  void Run(HeadlessHost& with) {
    Start(with);
    SearchDuplicates(with, tree.Folder(), program.Folder(), file_list, group_list, compared);
  }
  void Run(HeadlessHost& with, const ComparisonPass& pass) {
    Start(with);
    SearchStats stats;
    SearchDuplicates(with, tree.Folder(), program.Folder(), file_list, group_list, compared, pass,
                     stats);
  }

  // The source records the last search reported, a failed one too.
  const std::vector<std::string>& Sources() const { return reporter_->sources; }
  int GroupCount() const { return static_cast<int>(Sources().size()); }
  std::string GroupFile(int group) const { return GroupFileName(program.Folder(), group); }
  std::string SourcePath(int group) const {
    return RecordPath(Sources().at(static_cast<size_t>(group)));
  }
  // The decoded paths the group's file lists; throws as LoadFromFile does.
  std::vector<std::string> DuplicatePaths(int group) const {
    klonyx::TStringList duplicates;
    duplicates.LoadFromFile(GroupFile(group));
    std::vector<std::string> paths;
    for (const std::string_view record : duplicates.Items()) paths.push_back(RecordPath(record));
    return paths;
  }
  // The source and its duplicates.
  std::set<std::string> GroupPaths(int group) const {
    const std::vector<std::string> duplicates = DuplicatePaths(group);
    std::set<std::string> paths(duplicates.begin(), duplicates.end());
    paths.insert(SourcePath(group));
    return paths;
  }

  // Erases what the group's file lists as the window's delete commands do; returns how many
  // files went. Throws klonyx::Exception when the group file cannot be loaded.
  int EraseGroup(int group) {
    group_list.LoadFromFile(GroupFile(group));
    const std::string source = SourcePath(group);
    int erased = 0;
    for (const std::string_view record : group_list.Items()) {
      const std::string path = RecordPath(record);
      if (compared.Erase(path, source).kind == EraseOutcome::Kind::kErased) ++erased;
    }
    group_list.Clear();
    return erased;
  }

 private:
  void Start(HeadlessHost& with) {
    DeleteGroupFiles(program.Folder());
    with.sources.clear();
    reporter_ = &with;
  }
  const HeadlessHost* reporter_ = &host;
};

// Every regular file below `folder` (ending in '/'), by full path; links are not followed.
std::set<std::string> FilesBelow(const std::string& folder);

// True when a file (not a link) exists at `path`.
inline bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace klonyx
