// SPDX-License-Identifier: MIT
#include "duplicate_search.h"

#include <chrono>

#include "search/folder_scan.h"

namespace klonyx {

namespace {

// Runs a search from end to end: the scan fills the file list, the pass compares its records and
// hands groups to the output, and finishing the output completes the work. The shorter overload
// supplies the standard pass and drops the statistics; the longer one times the scan and the
// comparison separately.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void SearchDuplicates(SearchHost& host, const std::string& search_folder,
                      const std::string& program_folder, klonyx::TStringList& file_list,
                      klonyx::TStringList& group_list, ComparedFiles& compared) {
  SearchStats stats;
  SearchDuplicates(
      host, search_folder, program_folder, file_list, group_list, compared,
      [](ComparisonContext& context) { RunComparisonPass(context); }, stats);
}

void SearchDuplicates(SearchHost& host, const std::string& search_folder,
                      const std::string& program_folder, klonyx::TStringList& file_list,
                      klonyx::TStringList& group_list, ComparedFiles& compared,
                      const ComparisonPass& pass, SearchStats& stats) {
  file_list.Clear();
  group_list.Clear();
  compared.Clear();

  const auto scan_start = std::chrono::steady_clock::now();
  ScannedFiles files(file_list);
  ScanFolder(search_folder, files, host);
  stats.scan_seconds = SecondsSince(scan_start);

  host.SetProgressMax(file_list.Count());
  // Read once here, so the whole pass works with one value even if the option is changed
  // meanwhile.
  const bool compare_extensions = host.CompareExtensions();
  if (host.ReverseOrder()) files.Reverse();  // the working list with it

  const auto compare_start = std::chrono::steady_clock::now();
  GroupOutput output(host, program_folder, group_list, compared);
  ComparisonContext context{host, file_list, files, compare_extensions, output, stats};
  pass(context);
  // Finished before the time is taken, so compare_seconds includes this work, and before the lists
  // that the output and context refer to are emptied.
  output.Finish();
  stats.compare_seconds = SecondsSince(compare_start);

  file_list.Clear();
  group_list.Clear();
}

}  // namespace klonyx
