// SPDX-License-Identifier: MIT
// Runs the program's search without a window and reports what it found and what it cost.
//
//   klonyx-bench [--subfolders] [--extensions] [--reverse] [--engine=fast|reference]
//                [--group-files N] [--threads N] [--repeat N] FOLDER
//
// --threads N: buckets are split on N threads, and a large bucket on one alone when N is 1;
// without it, as the program chooses (one per core for a search worth more than one).
// --group-files N: the program folder first holds N group files, as a previous search leaves them;
// they are deleted before the search, as the window's search command does, here on this thread.
// --repeat N: N searches one after another in this one process, as a window runs them, each but
// the first after the group files of the one before are deleted (untimed); the groups are printed
// once. A search's own cost, without the process's start and end, is what a user waits for.
//
// stdout: each group as its source's path, then its duplicates' paths, one per line, and a blank
// line after each group. stderr: time of the scan and of the comparison, of the whole search (the
// median with --repeat), bytes read from the searched files, files opened, peak memory, and the
// time the benchmark took afterwards to delete the group files (no part of a search: the program
// deletes them at its next search, beside it).
#include <getopt.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "leftover_group_files.h"
#include "options.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "reference/reference_pass.h"
#include "search/compared_files.h"
#include "search/duplicate_search.h"
#include "search/group_files.h"
#include "search/records.h"
#include "support/headless_host.h"

using namespace klonyx;

namespace {

struct Options {
  bool subfolders = false;
  bool extensions = false;
  bool reverse = false;
  bool reference = false;
  long group_files = 0;
  long threads = 0;  // 0: as the program chooses
  long repeat = 1;
  std::string folder;
};

// False on an unknown option, a missing or second folder, or a bad number; a bad number is
// reported here.
bool ParseOptions(int argc, char** argv, Options& options) {
  enum { kEngine = 256, kGroupFiles, kThreads, kRepeat };
  static const option kOptions[] = {{"subfolders", no_argument, nullptr, 's'},
                                    {"extensions", no_argument, nullptr, 'e'},
                                    {"reverse", no_argument, nullptr, 'r'},
                                    {"engine", required_argument, nullptr, kEngine},
                                    {"group-files", required_argument, nullptr, kGroupFiles},
                                    {"threads", required_argument, nullptr, kThreads},
                                    {"repeat", required_argument, nullptr, kRepeat},
                                    {nullptr, 0, nullptr, 0}};
  for (int choice; (choice = ::getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    const std::string_view value = optarg == nullptr ? "" : optarg;
    if (choice == 's') {
      options.subfolders = true;
    } else if (choice == 'e') {
      options.extensions = true;
    } else if (choice == 'r') {
      options.reverse = true;
    } else if (choice == kEngine && (value == "fast" || value == "reference")) {
      options.reference = value == "reference";
    } else if (choice == kThreads) {
      if (!ParseNumber("klonyx-bench", "--threads", optarg, 1, 1024, options.threads)) return false;
    } else if (choice == kRepeat) {
      if (!ParseNumber("klonyx-bench", "--repeat", optarg, 1, 10000, options.repeat)) return false;
    } else if (choice != kGroupFiles || !ParseNumber("klonyx-bench", "--group-files", optarg, 0,
                                                     INT_MAX, options.group_files)) {
      return false;
    }
  }
  if (optind + 1 != argc) return false;
  options.folder = argv[optind];
  if (options.folder.empty()) return false;
  if (options.folder.back() != '/') options.folder += '/';
  return true;
}

void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Prints each group as the search hands it over: the search fills the group list with the
// duplicates before it appends the source. Reading the group files back afterwards would time
// work the program never does. The sources are kept as the window's source list keeps them.
class PrintingHost : public HeadlessHost {
 public:
  explicit PrintingHost(const klonyx::TStringList& group_list) : group_list_(group_list) {}
  void AppendSource(const std::string& source_record) override {
    source_list.Add(source_record);
    duplicates += group_list_.Items().size();
    if (!printing) return;
    PrintLine(RecordPath(source_record));
    for (const auto& record : group_list_.Items()) PrintLine(RecordPath(record));
    PrintLine("");
  }
  // The groups of a search, as the window's source list holds them.
  void Clear() {
    source_list.Clear();
    duplicates = 0;
  }
  klonyx::TStringList source_list;
  std::size_t duplicates = 0;
  bool printing = true;

 private:
  const klonyx::TStringList& group_list_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A scratch folder standing in for the program's folder, removed with its group files.
class ProgramFolder {
 public:
  ProgramFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klonyx-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern + "/";
  }
  ~ProgramFolder() {
    if (folder_.empty()) return;
    DeleteGroupFiles(folder_);
    ::rmdir(folder_.c_str());
  }
  const std::string& Folder() const { return folder_; }
  // Deletes the group files a search left and gives the seconds it took.
  double DeleteGroupFilesTimed() const {
    const auto start = std::chrono::steady_clock::now();
    DeleteGroupFiles(folder_);
    return SecondsSince(start);
  }

 private:
  std::string folder_;
};

}  // namespace

// Why files that shared their size with others matched nothing, by reason.
static void PrintPassedOver(const klonyx::SearchStats& stats) {
  std::fprintf(stderr, "matched nothing:");
  const char* separator = " ";
  for (std::size_t why = 1; why <= stats.passed_over.size(); ++why) {
    const std::size_t at = why % stats.passed_over.size();  // reasons not told come last
    if (at == 0 && stats.passed_over[at] == 0) continue;
    std::fprintf(stderr, "%s%s %llu", separator,
                 klonyx::PassedOverName(static_cast<klonyx::PassedOver>(at)),
                 static_cast<unsigned long long>(stats.passed_over[at]));
    separator = ", ";
  }
  std::fprintf(stderr, "\n");
}

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: klonyx-bench [--subfolders] [--extensions] [--reverse] "
                 "[--engine=fast|reference] [--group-files N] [--threads N] [--repeat N] "
                 "FOLDER\n");
    return 2;
  }
  // As the program does: large groups are read held open, large blocks go back to the system.
  klonyx::RaiseOpenFileLimit();
  klonyx::ReturnLargeBlocksToTheSystem();
  klonyx::KeepThreadHeapsFew();
  const ProgramFolder program;
  if (program.Folder().empty()) {
    std::perror("klonyx-bench: temporary folder");
    return 1;
  }

  if (!WriteLeftoverGroupFiles(program.Folder(), options.group_files)) {
    std::perror("klonyx-bench: group files");
    return 1;
  }

  klonyx::TStringList file_list;
  klonyx::TStringList group_list;
  PrintingHost host(group_list);
  host.search_subfolders = options.subfolders;
  host.compare_extensions = options.extensions;
  host.reverse_order = options.reverse;
  ComparedFiles compared;
  ComparisonLimits limits;
  limits.threads = static_cast<std::size_t>(options.threads);
  const ComparisonPass pass = options.reference
                                  ? ComparisonPass(RunReferencePass)
                                  : ComparisonPass([&limits](ComparisonContext& context) {
                                      RunComparisonPass(context, limits);
                                    });
  try {
    const double deleted = program.DeleteGroupFilesTimed();
    if (options.group_files > 0)
      std::fprintf(stderr, "group files left by a previous search deleted in %.3f s\n", deleted);
    SearchStats stats;  // of the first search
    std::vector<double> searches;
    for (long run = 0; run < options.repeat; ++run) {
      if (run > 0) {
        program.DeleteGroupFilesTimed();  // as the next search in the window does, beside it
        host.Clear();
        host.printing = false;
      }
      SearchStats run_stats;
      const auto search_start = std::chrono::steady_clock::now();
      SearchDuplicates(host, options.folder, program.Folder(), file_list, group_list, compared,
                       pass, run_stats);
      searches.push_back(SecondsSince(search_start));
      if (run == 0) stats = run_stats;
    }
    std::fflush(stdout);
    const double after = program.DeleteGroupFilesTimed();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::sort(searches.begin(), searches.end());
    std::fprintf(stderr,
                 "engine %s: %d files, %zu groups, %zu duplicates\n"
                 "scan %.3f s, comparison %.3f s\n"
                 "search %.6f s (median of %zu; lowest %.6f s)\n"
                 "bytes read %llu, files opened %llu, peak memory %.1f MiB\n"
                 "group files deleted after the search in %.3f s\n",
                 options.reference ? "reference" : "fast", host.progress_max,
                 host.source_list.Items().size(), host.duplicates, stats.scan_seconds,
                 stats.compare_seconds, searches[searches.size() / 2], searches.size(),
                 searches.front(), static_cast<unsigned long long>(stats.bytes_read),
                 static_cast<unsigned long long>(stats.files_opened),
                 static_cast<double>(usage.ru_maxrss) / 1024.0, after);
    PrintPassedOver(stats);
  } catch (const std::exception& error) {
    // A file error, or memory or a thread that could not be had: the search ends, as in the window.
    std::fprintf(stderr, "klonyx-bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
