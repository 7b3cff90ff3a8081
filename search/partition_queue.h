// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "search/file_source.h"

namespace klonyx {

constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();

// Members of one size whose contents agree on [0, offset) and on [end, size).
struct Partition {
  std::vector<std::uint32_t> members;
  std::uint64_t offset = 0;
  std::uint64_t end = kOpenEnd;  // kOpenEnd: nothing past offset compared yet
  std::uint64_t size = 0;        // every member's size as opened
  bool ends_hashed = false;      // their first and last blocks agree by hash (nothing for sure)
  bool hashed_whole = false;     // all their bytes agree by hash (nothing for sure)
};

// The partitions of a bucket still to settle, and the classes of equal content found so far:
// every reading stage takes a partition from here and gives back what it split it into.
class PartitionQueue {
 public:
  explicit PartitionQueue(FileSource& files) : files_(files) {}

  // Forgets the last bucket's partitions and classes.
  void Start();
  // Gives back the memory a large bucket's partitions took.
  void Release() { pending_ = std::vector<Partition>(); }
  bool Empty() const { return pending_.empty(); }
  const std::vector<Partition>& Pending() const { return pending_; }
  void Push(Partition partition) { pending_.push_back(std::move(partition)); }
  // The partition pushed last.
  Partition Pop();
  // Takes the `count` partitions pushed first.
  std::vector<Partition> TakeFirst(std::size_t count);

  // Gives `members` a class of their own and closes them; a member that changed while it was read
  // matches nothing.
  void MakeClass(std::span<const std::uint32_t> members);
  // Numbers `count` classes found elsewhere after those found here; the first of them.
  int AddClasses(int count);
  int ClassCount() const { return next_class_; }

 private:
  FileSource& files_;
  std::vector<Partition> pending_;
  int next_class_ = 0;
};

}  // namespace klonyx
