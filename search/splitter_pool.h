// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ordered_tasks.h"
#include "search/comparison_pass.h"
#include "search/content_split.h"
#include "search/folder_handles.h"
#include "search/held_files.h"
#include "search/scanned_files.h"
#include "search/search_host.h"
#include "search/size_buckets.h"

namespace klonyx {

// Splits the buckets of a comparison pass by content, handing the splits back in bucket order.
// With more than one thread, tasks on the executor split a few buckets ahead of the calling
// thread, which passes hold points while it waits: the progress, the groups and all the host sees
// stay on the calling thread. With one, each bucket is split on the calling thread when asked for.
class SplitterPool {
 public:
  // What splitting one bucket told.
  struct Split {
    std::size_t bucket = 0;
    std::vector<std::uint32_t> records;  // the bucket's records, in list order
    ContentVerdicts verdicts;            // one per record
    int class_count = 0;
  };
  // Splits every bucket of more than one record of `files`, `threads` of them at a time; the
  // limits are shared among the threads.
  SplitterPool(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits,
               std::size_t threads, const SizeBuckets& buckets, const ScannedFiles& files);
  // Waits for the buckets being split, and adds what the workers read to the stats.
  ~SplitterPool();
  // The same, once every split has been handed back; then lets go of the folders held, letting
  // the host's events run meanwhile.
  void Finish();
  SplitterPool(const SplitterPool&) = delete;
  SplitterPool& operator=(const SplitterPool&) = delete;

  // The split of the next bucket of more than one record, in bucket order; rethrows what its
  // split failed with.
  Split Next();

 private:
  // Buckets split by one task, in bucket order; a failure ends the run, the splits before it kept.
  struct Batch {
    std::vector<Split> splits;
    std::exception_ptr failure;
  };
  // A splitter of the pool's and what it read; a task takes one that is free.
  struct Splitter {
    SearchStats stats;
    std::unique_ptr<ContentSplitter> splitter;
  };

  void StopSplitting();
  // Splits the bucket `split.bucket`, filling the rest of `split`.
  void SplitBucket(ContentSplitter& splitter, Split& split);
  // Splits the buckets of `batch` on a splitter that no other task holds.
  void SplitBatch(Batch& batch);
  // Hands as many buckets to the tasks as the look-ahead has room for, small ones a few together.
  void SplitAhead();

  SearchHost& host_;
  SearchStats& stats_;
  const SizeBuckets& buckets_;
  const ScannedFiles& files_;
  ComparisonLimits shared_;          // each splitter's share of the limits
  std::vector<std::uint32_t> jobs_;  // the buckets to split, in order
  std::size_t next_job_ = 0;         // the next job handed to a task, or split here
  std::deque<Split> ready_;          // taken back and not handed on yet
  std::exception_ptr failure_;       // ends ready_

  HeldFiles held_;
  FolderHandles folders_;                // the files' folders, held open for the pass
  std::optional<ContentSplitter> here_;  // splits on the calling thread when there are no tasks
  QuietHost quiet_;                      // the host of the splitters of tasks
  std::mutex splitters_mutex_;
  std::deque<Splitter> splitters_;            // one for each task running at once, at most
  std::vector<Splitter*> free_;               // splitters no task holds
  std::optional<OrderedTasks<Batch>> tasks_;  // last: its tasks end before what they touch goes
};

}  // namespace klonyx
