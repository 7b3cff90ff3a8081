// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "platform/stop_flag.h"
#include "search/file_source.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"

struct XXH3_state_s;  // xxHash's streaming state, kept out of this header

namespace klonyx {

// The hash of bytes of a file: `length` of them, read from the ranges asked for up to where each
// was asked to stop or the file ended.
struct RangeHash {
  std::uint64_t length = 0;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

// A member of a partition read in turns, by the hash of a range of its bytes.
struct HashedMember {
  std::uint64_t size;  // as opened
  RangeHash hash;
  std::uint32_t member;
  auto Key() const { return std::tie(size, hash.length, hash.high, hash.low); }
};

// Narrows a bucket larger than the files that may be held open, one file at a time: each is
// opened, its head hashed, and closed, and the bucket is split by those hashes. A file alone with
// its hash differs from all the others; a set of equal hashes is only a set of files to compare
// byte for byte.
class TurnHasher {
 public:
  TurnHasher(FileSource& files, PartitionQueue& partitions, const ComparisonLimits& limits);
  ~TurnHasher();
  TurnHasher(const TurnHasher&) = delete;
  TurnHasher& operator=(const TurnHasher&) = delete;

  // Whether a head hashed is the whole file where the file is small enough (whole_in_turns), or
  // its first and last blocks.
  void HashWhole(bool whole) { whole_ = whole; }
  bool HashesWhole() const { return whole_; }

  // Opens the records [from, to) in turn and hashes the head of each new member, with its last
  // block while it is open, into `hashed`; how many. With a `sample`, the first members are
  // hashed both by their ends and whole, and the heads of all are hashed whole when the bucket
  // parts in the middle of the files sampled; `chosen` is told which, once. Ends early once `stop`
  // is raised.
  std::size_t HashHeads(std::vector<std::int32_t>& member_of, std::size_t from, std::size_t to,
                        std::span<HashedMember> hashed, std::size_t sample = 0,
                        const std::function<void(bool whole)>& chosen = nullptr,
                        const StopFlag* stop = nullptr);
  // Gives each set of members of equal size and head hash a partition; a lone member differs from
  // every other.
  void SplitByHash(std::vector<HashedMember>& hashed);

 private:
  // Adds [from, to) of the member's open file (fewer bytes at its end) to the hash being taken,
  // counting the bytes in `length`; false on a read error.
  bool HashMore(Member& member, std::uint64_t from, std::uint64_t to, std::uint64_t& length);
  // Ends the hash being taken, keeping as many of its bits as the limits ask.
  void TakeDigest(RangeHash& hash) const;
  // Hashes the head of a file of `size` bytes, `first` bytes long, and its last block while it is
  // open; false on a read error.
  bool HashHead(Member& member, std::uint64_t size, std::size_t first, RangeHash& hash);
  // Whether files hashed by their ends as `ends` and whole as `wholes` are told apart by their
  // middles in a good part: a bucket that parts late.
  static bool PartsInTheMiddle(std::span<const HashedMember> ends, std::vector<RangeHash> wholes);

  FileSource& files_;
  PartitionQueue& partitions_;
  const ComparisonLimits& limits_;
  Scratch block_;  // what is being hashed
  struct HashStateFree {
    void operator()(XXH3_state_s* state) const;
  };
  std::unique_ptr<XXH3_state_s, HashStateFree> hash_state_;
  bool whole_ = false;
};

}  // namespace klonyx
