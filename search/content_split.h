// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/stop_flag.h"
#include "search/bucket_reader.h"
#include "search/content_verdicts.h"
#include "search/file_source.h"
#include "search/held_files.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"
#include "search/search_host.h"
#include "search/shared_stages.h"

namespace klonyx {

// Splits the files of one bucket (records of equal size) into classes of equal content.
//
// Each distinct file (device and inode) is opened once and, as soon as it is equal to another file
// so far, held exclusively: a file another process holds is left out. Further names of a file
// share its class without being read. Files of different sizes as opened never share a class, and
// a file that serves bytes past its size as opened matches nothing.
//
// The stages, each from partitions to partitions (BucketReader):
//   one name per file -> first block -> last block -> the rest -> classes.
// A bucket no larger than the files that may be held open is held open and read in lockstep,
// block by block; a larger one is opened in turns, its files' heads hashed (or small files read
// whole), and each partition then read in lockstep where it fits, else one file at a time and
// byte for byte (TurnSorter).
//
// A bucket read in turns is shared with a second reader, a task of the executor (shared_stages.h,
// ForkJoin): it hashes half the heads, settles up to half the members, or takes turns of a
// partition too large to hold open.
//
// When the process may hold fewer files than hoped, partitions are read in smaller turns instead:
// running out of descriptors never costs a match.
class ContentSplitter {
 public:
  // `held`: the files splitters on other threads hold, when there are any.
  ContentSplitter(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits,
                  HeldFiles* held = nullptr);
  ~ContentSplitter();
  ContentSplitter(const ContentSplitter&) = delete;
  ContentSplitter& operator=(const ContentSplitter&) = delete;

  using NameOf = klonyx::NameOf;

  // Splits the `count` records of one bucket, in list order; `scan_size` is the size the scan saw
  // (it only sizes the reads). Fills one verdict per record; classes are numbered from 0 to
  // ClassCount() - 1.
  void Split(std::size_t count, const NameOf& name_of, std::uint64_t scan_size,
             ContentVerdicts& verdicts);
  int ClassCount() const { return partitions_.ClassCount(); }

  // How many files all splitters together may hold open: the process's limit, less what the rest
  // of the program needs.
  static std::size_t OpenFilesAllowed();

 private:
  // The stages of Split, once the bucket is started.
  void SplitStarted(std::size_t count, std::uint64_t scan_size);
  // One name per file, in turns, for a bucket too large to hold open: small files read whole, else
  // each file's first and last blocks hashed together (or the whole of small files, when the first
  // `sample` tell that the bucket parts in their middles), half of them by the second reader.
  void OpenInTurns(std::vector<std::int32_t>& member_of, std::uint64_t scan_size);
  void HashHeadsInTurns(std::vector<std::int32_t>& member_of, std::size_t sample);
  // Settles the partitions pending; `share_turns`: a partition read in turns is shared with the
  // second reader turn by turn. Once `stop` is raised, no partition more.
  void SettlePending(bool share_turns, const StopFlag* stop = nullptr);
  // Settles the partitions on two threads: the second reader takes up to half of the members, in
  // whole partitions; a partition too large to hold open is shared turn by turn instead.
  void SettleShared();
  // Settles a partition too large to hold open, the second reader taking turns of it.
  void SortShared(Partition& partition);
  // What each record's file came to, from its member.
  void GiveVerdicts(const std::vector<std::int32_t>& member_of);

  // A second thread is worth starting for a large bucket.
  bool SharingWanted() const;
  // The bucket as the second reader reaches it.
  SharedBucket Shared() const;
  // The second reader, made when first asked for.
  BucketReader& Second();
  // Runs `second_work` with the second reader as a task of the executor while `own_work` runs
  // here, then takes it back or waits for it, passing hold points (ForkJoin). When either fails
  // the other is stopped, the second reader lets go of its files, and the first failure is
  // rethrown.
  void RunWithSecond(const std::function<void(BucketReader& second, const StopFlag&)>& second_work,
                     const std::function<void(const StopFlag&)>& own_work);

  SearchStats& stats_;
  HeldFiles own_held_;     // the files held, when no other splitters' are given
  HeldFiles* const held_;  // the files held by this splitter, its second reader and those given
  const ComparisonLimits limits_;
  BucketReader reader_;
  FileSource& files_;           // reader_'s
  PartitionQueue& partitions_;  // reader_'s
  // The bucket being split.
  const NameOf* name_of_ = nullptr;
  ContentVerdicts* verdicts_ = nullptr;

  // The second reader of a large bucket, its limits (half the memory) and what it counts.
  ComparisonLimits second_limits_;
  QuietHost quiet_host_;
  SearchStats second_stats_;
  std::unique_ptr<BucketReader> second_;
};

}  // namespace klonyx
