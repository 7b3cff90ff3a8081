// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "search/file_source.h"
#include "search/held_files.h"
#include "search/lockstep_reader.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"
#include "search/reading_splitter.h"
#include "search/search_host.h"
#include "search/turn_hasher.h"
#include "search/turn_sorter.h"

namespace klonyx {

// Splits the files of one bucket (records of equal size) into classes of equal content.
//
// Each distinct file (device and inode) is opened once and, as soon as it is equal to another file
// so far, held exclusively: a file another process holds is left out. Further names of a file
// share its class without being read. Files of different sizes as opened never share a class, and
// a file that serves bytes past its size as opened matches nothing.
//
// The stages: the bucket's files are opened and first read, which splits it into partitions of
// members whose contents agree so far; then each partition is settled until it is a class of equal
// files or a file alone:
// - a partition no larger than the files that may be held open is read in lockstep, block by
//   block: the first block, then the last, then the middle (LockstepReader);
// - a larger one is read one file at a time, each opened, read and closed in turn, and compared
//   byte for byte, piece by piece, with the one read before it that it equals so far, as far as
//   it equals any (TurnSorter).
// A bucket read in turns is shared with a helper splitter on a second thread, which takes plain
// data (records, members, partitions) and gives plain data back; a partition too large to hold
// open is shared turn by turn, both taking turns of one tree of whom each file follows.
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

  // The work a helper does for a splitter whose bucket it shares, holding at most `max_open` files
  // open; `verdicts` are the bucket's.
  //
  // Hashes the heads of the records [from, to) as a bucket of its own: sets their identities and
  // `member_of` (numbering its own members), fills `hashed` with one head per member read; the
  // members' first records, and why each not hashed was left out, by member.
  struct Heads {
    std::vector<std::uint32_t> records;
    std::vector<PassedOver> why;
    std::size_t hashed = 0;  // entries of `hashed` filled
  };
  Heads HashHeadsFor(const NameOf& name_of, ContentVerdicts& verdicts,
                     std::vector<std::int32_t>& member_of, std::size_t from, std::size_t to,
                     std::span<HashedMember> hashed, std::size_t max_open);
  // Settles `partitions` of members numbered by `records` (member i is the file of the record
  // records[i], not open): the class of each member, numbered from 0, and why one that matches
  // nothing was left out.
  struct Settled {
    std::vector<int> classes;
    std::vector<PassedOver> why;
    int class_count = 0;
  };
  Settled SettleFor(const NameOf& name_of, ContentVerdicts& verdicts,
                    std::span<const std::uint32_t> records, std::vector<Partition> partitions,
                    std::size_t max_open);
  // Takes turns of `tree`, a partition of members numbered by `records` (member i is the file of
  // the record records[i], not open) that a splitter on another thread settles; why each member
  // was left out, where it was here.
  std::vector<PassedOver> TakeTurnsFor(const NameOf& name_of, ContentVerdicts& verdicts,
                                       std::span<const std::uint32_t> records, TurnTree& tree,
                                       std::size_t max_open);

 private:
  // The body of Split, once the bucket is started.
  void SplitStarted(std::size_t count, std::uint64_t scan_size, ContentVerdicts& verdicts);
  // The first reads of a bucket, which leave it in partitions; a file that cannot be opened
  // matches nothing. `member_of` tells, per record, the member that stands for its file.
  //   small enough to hold open: files are held, in partitions of equal size, for lockstep reads;
  void OpenToHold(std::vector<std::int32_t>& member_of);
  //   too large, of files no larger than a first chunk: each read whole and kept;
  void ReadWholeInTurns(std::size_t chunk, std::vector<std::int32_t>& member_of);
  //   too large, of larger files: each file's first and last blocks hashed together, or the whole
  //   of small files when the first `sample` tell that the bucket parts in their middles; half of
  //   them by the helper where there is one.
  void HashHeadsInTurns(const NameOf& name_of, ContentVerdicts& verdicts,
                        std::vector<std::int32_t>& member_of, std::size_t sample);

  // Settles the partitions pending: reads them until each is a class of equal files or a file
  // alone.
  void SettlePending();
  // Settles the partition pending last, which may leave others pending.
  void SettleNext();
  // Settles them on two threads: the helper takes up to half of the members, in whole partitions;
  // a partition too large to hold open is shared turn by turn instead.
  void SettleWithHelper(const NameOf& name_of, ContentVerdicts& verdicts);
  // Settles a partition too large to hold open, the helper taking turns of it on its thread.
  void SortWithHelper(Partition& partition);

  // A second thread is worth starting for a large bucket.
  bool HelperWanted() const;
  // The splitter that settles part of a large bucket on a thread of its own, made when first asked
  // for.
  ContentSplitter& Helper();
  // Runs `helper_work` on a thread of its own while `own_work` runs here, then waits for it,
  // letting events run; rethrows what either failed with.
  void RunWithHelper(const std::function<void()>& helper_work,
                     const std::function<void()>& own_work);

  SearchStats& stats_;
  HeldFiles own_held_;     // the files held, when no other splitters' are given
  HeldFiles* const held_;  // the files held by this splitter, its helper and those given
  const ComparisonLimits limits_;

  FileSource files_;
  PartitionQueue partitions_;
  Scratch blocks_;  // the blocks of a partition read in lockstep or compared, or first chunks
  ReadingSplitter reading_splitter_;
  LockstepReader lockstep_;
  TurnHasher hasher_;
  TurnSorter sorter_;
  std::vector<Reading> readings_;  // of first chunks read whole in turns
  // The bucket being split, for a helper.
  const NameOf* name_of_ = nullptr;
  ContentVerdicts* verdicts_ = nullptr;
  bool is_helper_ = false;    // it helps another splitter: it asks for no helper of its own
  bool helper_busy_ = false;  // the helper works on a share of the bucket

  // Settles part of a large bucket on a thread of its own; made when first needed.
  QuietHost quiet_host_;
  SearchStats helper_stats_;
  std::unique_ptr<ContentSplitter> helper_;
};

}  // namespace klonyx
