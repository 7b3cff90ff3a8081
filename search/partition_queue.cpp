// SPDX-License-Identifier: MIT
#include "partition_queue.h"

#include <iterator>
#include <utility>

namespace klonyx {

void PartitionQueue::Start() {
  pending_.clear();
  next_class_ = 0;
}

Partition PartitionQueue::Pop() {
  Partition partition = std::move(pending_.back());
  pending_.pop_back();
  return partition;
}

std::vector<Partition> PartitionQueue::TakeFirst(std::size_t count) {
  const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(count);
  std::vector<Partition> taken(std::make_move_iterator(pending_.begin()),
                               std::make_move_iterator(end));
  pending_.erase(pending_.begin(), end);
  return taken;
}

void PartitionQueue::MakeClass(std::span<const std::uint32_t> members) {
  if (members.empty()) return;
  const int content_class = next_class_++;
  for (const std::uint32_t index : members) {
    Member& member = files_[index];
    // A file alone differs from all: what it holds decides nothing. Any other that changed while
    // it was read matches nothing, whatever its blocks looked like (closing it checks it; a file
    // read in turns was checked as it was closed after its last read).
    if (members.size() == 1) {
      files_.LetGo(member);
    } else {
      files_.Close(member);
    }
    if (members.size() == 1 || member.why == PassedOver::kNone)
      member.content_class = content_class;
  }
}

int PartitionQueue::AddClasses(int count) {
  const int first = next_class_;
  next_class_ += count;
  return first;
}

}  // namespace klonyx
