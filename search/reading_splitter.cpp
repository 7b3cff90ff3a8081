// SPDX-License-Identifier: MIT
#include "reading_splitter.h"

#include "platform/hold_points.h"
#include "search/equal_bytes.h"

#include <xxhash.h>

#include <algorithm>
#include <tuple>

namespace klonyx {

namespace {

// Up to this many readings are grouped by comparing each with the groups found so far.
constexpr std::size_t kDirectGrouping = 16;

}  // namespace

ReadingSplitter::ReadingSplitter(FileSource& files, PartitionQueue& partitions,
                                 const ComparisonLimits& limits)
    : files_(files),
      partitions_(partitions),
      hash_mask_(limits.hash_bits >= 64 ? ~std::uint64_t{0}
                                        : (std::uint64_t{1} << limits.hash_bits) - 1) {}

void ReadingSplitter::Refine(std::span<const Reading> readings, const BlockRead& step) {
  readings_ = readings;
  GroupEqualReadings();
  std::size_t start = 0;
  for (const std::size_t end : group_ends_) {
    const std::span<const std::uint32_t> group(grouped_.data() + start, end - start);
    start = end;
    const long size = readings_[group.front()].size;
    if (group.size() == 1) {  // unique: no other file of the bucket holds this content
      const std::uint32_t member = readings_[group.front()].member;
      partitions_.MakeClass(std::span<const std::uint32_t>(&member, 1));
      continue;
    }
    Partition next = step.next;
    next.size = files_.SizeOf(files_[readings_[group.front()].member]);
    next.members.reserve(group.size());
    for (const std::uint32_t reading : group) {
      Member& member = files_[readings_[reading].member];
      // Equal so far to another file: from now on nobody else may hold it.
      if (member.fd.valid() && !files_.Lock(member)) {
        files_.Close(member);
        continue;
      }
      next.members.push_back(readings_[reading].member);
    }
    // Files that ended together, or that agree on every byte, are equal to the end.
    const bool compared_all =
        step.ends_when_short ? size < static_cast<long>(step.length) : next.offset >= next.end;
    if (next.members.size() <= 1 || compared_all) {
      partitions_.MakeClass(next.members);
    } else {
      partitions_.Push(std::move(next));
    }
  }
  readings_ = {};
}

void ReadingSplitter::GroupEqualReadings() {
  grouped_.clear();
  group_ends_.clear();
  if (readings_.size() <= kDirectGrouping) {
    GroupFewReadings();
  } else {
    GroupManyReadings();
  }
}

bool ReadingSplitter::EqualReadings(std::uint32_t a, std::uint32_t b) const {
  const Reading& first = readings_[a];
  const Reading& second = readings_[b];
  return first.size == second.size &&
         files_.IdentityOf(files_[first.member]).size ==
             files_.IdentityOf(files_[second.member]).size &&
         EqualBytes(first.data, second.data, static_cast<std::size_t>(first.size));
}

void ReadingSplitter::GroupFewReadings() {
  std::uint32_t group_of[kDirectGrouping];
  std::uint32_t first_of[kDirectGrouping];
  std::uint32_t groups = 0;
  for (std::uint32_t reading = 0; reading < readings_.size(); ++reading) {
    std::uint32_t group = 0;
    while (group < groups && !EqualReadings(first_of[group], reading)) ++group;
    if (group == groups) first_of[groups++] = reading;
    group_of[reading] = group;
  }
  for (std::uint32_t group = 0; group < groups; ++group) {
    for (std::uint32_t reading = 0; reading < readings_.size(); ++reading) {
      if (group_of[reading] == group) grouped_.push_back(reading);
    }
    group_ends_.push_back(grouped_.size());
  }
}

void ReadingSplitter::GroupManyReadings() {
  // The readings of a partition mostly agree: those equal to the first are found by EqualBytes,
  // which stops at the first difference, and only the others are sorted by hash.
  std::vector<std::uint32_t> others;
  grouped_.push_back(0);
  // A large partition takes a while to compare.
  HoldPacer pacer([this] { files_.WaitIfHeld(); });
  for (std::uint32_t reading = 1; reading < readings_.size(); ++reading) {
    pacer.Step();
    (EqualReadings(0, reading) ? grouped_ : others).push_back(reading);
  }
  group_ends_.push_back(grouped_.size());

  std::vector<std::tuple<long, std::uint64_t, std::uint32_t>> keyed;
  keyed.reserve(others.size());
  for (std::size_t at = 0; at < others.size(); ++at) {
    pacer.Step();
    const Reading& read = readings_[others[at]];
    // Only tells equal blocks from different ones quickly; equality is settled by EqualBytes.
    const std::uint64_t file_size = files_.SizeOf(files_[read.member]);
    const std::uint64_t hash =
        XXH3_64bits_withSeed(read.data, static_cast<std::size_t>(read.size), file_size);
    keyed.emplace_back(read.size, hash & hash_mask_, others[at]);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::uint32_t> run;
  std::vector<std::uint32_t> rest;
  for (std::size_t start = 0; start < keyed.size();) {
    std::size_t end = start + 1;
    while (end < keyed.size() && std::get<0>(keyed[end]) == std::get<0>(keyed[start]) &&
           std::get<1>(keyed[end]) == std::get<1>(keyed[start])) {
      ++end;
    }
    run.clear();
    for (std::size_t at = start; at < end; ++at) run.push_back(std::get<2>(keyed[at]));
    // Equal hashes almost always mean equal blocks; whatever differs from the run's first
    // reading forms the next group.
    while (!run.empty()) {
      const std::uint32_t first = run.front();
      grouped_.push_back(first);
      rest.clear();
      for (std::size_t at = 1; at < run.size(); ++at) {
        (EqualReadings(first, run[at]) ? grouped_ : rest).push_back(run[at]);
      }
      group_ends_.push_back(grouped_.size());
      run.swap(rest);
    }
    start = end;
  }
}

}  // namespace klonyx
