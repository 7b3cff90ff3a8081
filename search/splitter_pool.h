// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "search/comparison_pass.h"
#include "search/content_split.h"
#include "search/folder_handles.h"
#include "search/held_files.h"
#include "search/scanned_files.h"
#include "search/search_host.h"
#include "search/size_buckets.h"

namespace klonyx {

// Splits the buckets of a comparison pass by content, handing the splits back in bucket order.
// With more than one thread, worker threads split a few buckets ahead of the calling thread, which
// lets the host's events run while it waits: the progress, the groups and all the host sees stay
// on the calling thread. With one, each bucket is split on the calling thread when asked for.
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
  // worker failed with.
  Split Next();

 private:
  struct Slot {
    Split split;
    bool done = false;
    std::exception_ptr failure;
  };

  void Work(const ComparisonLimits& limits, SearchStats& stats);
  void StopWorkers();
  // Splits the bucket `split.bucket`, filling the rest of `split`.
  void SplitBucket(ContentSplitter& splitter, Split& split);
  // The next split, made here and now: there are no workers.
  Split SplitHere();
  // The next bucket may be taken: it is the next to be handed back, or few records are taken
  // beyond the one the calling thread waits for.
  bool MayTake() const;
  // Takes the next bucket and, while they are small, a few after it: one turn of the lock and one
  // wake of the calling thread for them all. Called with mutex_ held.
  void TakeJobs(std::vector<Slot*>& taken);
  // Waits for the next split and moves it, with every finished one after it, to ready_.
  void TakeBackFinished();

  SearchHost& host_;
  SearchStats& stats_;
  const SizeBuckets& buckets_;
  const ScannedFiles& files_;
  std::vector<std::uint32_t> jobs_;  // the buckets to split, in order

  std::mutex mutex_;
  std::condition_variable taken_back_;  // a split was handed back, or the pool stops
  std::condition_variable split_done_;
  std::size_t next_job_ = 0;       // the next job a worker takes
  std::size_t handed_back_ = 0;    // jobs handed back so far; slots_ starts at this one
  std::size_t records_ahead_ = 0;  // records of the jobs taken and not handed back
  std::deque<Slot> slots_;
  std::exception_ptr failure_;  // a worker failed with no split in hand
  bool stopping_ = false;
  std::deque<Slot> ready_;  // handed back, for the calling thread alone

  HeldFiles held_;
  FolderHandles folders_;                // the files' folders, held open for the pass
  std::optional<ContentSplitter> here_;  // splits on the calling thread when there are no workers
  std::vector<SearchStats> worker_stats_;
  klonyx::WorkerThreads workers_{mutex_, taken_back_, stopping_};
};

}  // namespace klonyx
