// SPDX-License-Identifier: MIT
#include "turn_hasher.h"

#include <xxhash.h>

#include <algorithm>
#include <new>

#include "platform/hold_points.h"
#include "search/block_sizes.h"

namespace klonyx {

namespace {

// The full width is a case of its own because shifting a 64-bit value by 64 is undefined. With 4
// bits, 0xAB becomes 0xB; with 0 bits, everything becomes 0.
std::uint64_t LowBits(std::uint64_t value, unsigned bits) {
  return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
}

}  // namespace

// The state comes from XXH3_createState, so the library's own function must free it, not delete.
void TurnHasher::HashStateFree::operator()(XXH3_state_s* state) const {
  XXH3_freeState(state);
}

TurnHasher::TurnHasher(FileSource& files, PartitionQueue& partitions,
                       const ComparisonLimits& limits)
    : files_(files), partitions_(partitions), limits_(limits), hash_state_(XXH3_createState()) {
  // XXH3_createState returns null when memory runs out. This one state serves every head in turn,
  // so two threads must not hash through the same object.
  if (!hash_state_) throw std::bad_alloc();
}

TurnHasher::~TurnHasher() = default;

// Takes `wholes` by copy because counting sorts it, while HashHeads still needs the order that
// matches its members. Of 8 files with 3 different end hashes, 5 different whole hashes give 4 * 2
// >= 8, so true; 4 give false. An empty sample gives false.
bool TurnHasher::PartsInTheMiddle(std::span<const HashedMember> ends,
                                  std::vector<RangeHash> wholes) {
  std::vector<RangeHash> by_ends;
  for (const HashedMember& head : ends) by_ends.push_back(head.hash);
  const auto distinct = [](std::vector<RangeHash>& hashes) {
    const auto key = [](const RangeHash& hash) {
      return std::tie(hash.length, hash.high, hash.low);
    };
    // std::unique drops only neighbouring repeats, so equal hashes must first be brought together.
    std::sort(hashes.begin(), hashes.end(),
              [&](const RangeHash& a, const RangeHash& b) { return key(a) < key(b); });
    return static_cast<std::size_t>(
        std::unique(hashes.begin(), hashes.end(),
                    [&](const RangeHash& a, const RangeHash& b) { return key(a) == key(b); }) -
        hashes.begin());
  };
  // A quarter of the files told apart only past their ends pays for reading all of each whole.
  return 4 * (distinct(wholes) - distinct(by_ends)) >= std::max<std::size_t>(1, wholes.size());
}

std::size_t TurnHasher::HashHeads(std::vector<std::int32_t>& member_of, std::size_t from,
                                  std::size_t to, std::span<HashedMember> hashed,
                                  std::size_t sample, const std::function<void(bool whole)>& chosen,
                                  const StopFlag* stop) {
  std::size_t count = 0;
  bool choosing = sample > 0;
  std::vector<RangeHash> wholes;  // of the members sampled
  const auto choose = [&] {
    choosing = false;
    whole_ = PartsInTheMiddle(hashed.first(count), wholes);
    if (whole_) {
      // Entry `at` of both lists is the same file, since a sampled member enters them only when
      // both its hashes succeeded.
      for (std::size_t at = 0; at < count; ++at) hashed[at].hash = wholes[at];
    }
    if (chosen) chosen(whole_);
  };
  const auto read_head = [&](Member& member, std::uint32_t index) {
    const std::uint64_t size = files_.SizeOf(member);
    HashedMember head{size, {}, index};
    if (choosing) {
      RangeHash whole;
      if (!HashHead(member, size, HeadLength(limits_, size), head.hash) ||
          !HashHead(member, size, HeadLengthInTurns(limits_, size), whole))
        return;
      wholes.push_back(whole);
      hashed[count++] = head;
      if (count == sample) choose();
      return;
    }
    const std::size_t first = whole_ ? HeadLengthInTurns(limits_, size) : HeadLength(limits_, size);
    if (HashHead(member, size, first, head.hash)) hashed[count++] = head;
  };
  files_.ReadEachInTurn(member_of, read_head, from, to, stop);
  // Fewer members than the sample were hashed: the choice is made from those there are, and
  // `chosen` is still told.
  if (choosing) choose();
  return count;
}

bool TurnHasher::HashHead(Member& member, std::uint64_t size, std::size_t first, RangeHash& hash) {
  XXH3_128bits_reset(hash_state_.get());
  hash.length = 0;
  if (!HashMore(member, 0, first, hash.length)) return false;
  // The last block is hashed with the head while the file is open: an open costs more than a
  // read.
  const std::uint64_t last_start = LastBlockWithHead(limits_, size, first);
  // A head shorter than `first` means the file has already ended. Reading to `size + 1` shows
  // growth: a 100-byte file that gained bytes counts one more than it would unchanged, so its key
  // differs.
  if (hash.length == first && last_start != 0 &&
      !HashMore(member, last_start, size + 1, hash.length))
    return false;
  TakeDigest(hash);
  return true;
}

void TurnHasher::SplitByHash(std::vector<HashedMember>& hashed) {
  // The member index breaks ties, so each partition lists its members in ascending order whatever
  // order the sort leaves equal keys in.
  std::sort(hashed.begin(), hashed.end(), [](const HashedMember& a, const HashedMember& b) {
    return std::tuple_cat(a.Key(), std::tie(a.member)) <
           std::tuple_cat(b.Key(), std::tie(b.member));
  });
  HoldPacer pacer([this] { files_.WaitIfHeld(); });
  for (std::size_t start = 0; start < hashed.size();) {
    pacer.Step();
    std::size_t end = start + 1;
    while (end < hashed.size() && hashed[end].Key() == hashed[start].Key()) ++end;
    // Equal hashes say nothing for sure: the partition is compared from its first byte.
    Partition same{{}, 0, kOpenEnd, hashed[start].size, true};
    same.hashed_whole = hashed[start].hash.length == hashed[start].size;
    for (std::size_t at = start; at < end; ++at) same.members.push_back(hashed[at].member);
    // A file alone with its hash differs from every other.
    if (same.members.size() == 1) {
      partitions_.MakeClass(same.members);
    } else {
      partitions_.Push(std::move(same));
    }
    start = end;
  }
}

bool TurnHasher::HashMore(Member& member, std::uint64_t from, std::uint64_t to,
                          std::uint64_t& length) {
  const std::size_t block = std::max<std::size_t>(1, limits_.block_size);
  to = std::max(to, from);  // a file that has grown past its size as opened is read no further
  // Raising `to` above keeps this unsigned difference from wrapping. An empty range still asks for
  // one byte.
  char* buffer =
      block_.Get(static_cast<std::size_t>(std::clamp<std::uint64_t>(to - from, 1, block)));
  for (std::uint64_t at = from; at < to;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block, to - at));
    const long got = files_.Read(member, buffer, want, at);
    if (got < 0) return false;
    XXH3_128bits_update(hash_state_.get(), buffer, static_cast<std::size_t>(got));
    length += static_cast<std::uint64_t>(got);
    at += static_cast<std::uint64_t>(got);
    // A short read, zero bytes included, is taken as the end of the file and is no failure. With
    // blocks of 4096, a range of 10000 is read as 4096, 4096 and 1808.
    if (static_cast<std::size_t>(got) < want) break;
  }
  return true;
}

void TurnHasher::TakeDigest(RangeHash& hash) const {
  const XXH128_hash_t digest = XXH3_128bits_digest(hash_state_.get());
  const unsigned bits = std::min(limits_.hash_bits, 128u);
  hash.low = LowBits(digest.low64, bits);
  // Below 65 bits the high half is zeroed, as `bits - 64` would wrap. 80 bits keep the whole low
  // half and 16 of the high.
  hash.high = bits > 64 ? LowBits(digest.high64, bits - 64) : 0;
}

}  // namespace klonyx
