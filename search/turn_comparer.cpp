// SPDX-License-Identifier: MIT
#include "turn_comparer.h"

#include <algorithm>
#include <cstring>

#include "search/block_sizes.h"

namespace klonyx {

void TurnComparer::CompareAll(Partition& partition) {
  // Every file is compared with the first one, held open throughout, a batch at a time: what
  // they are compared with is one file as it was read.
  const std::uint32_t first_index = partition.members.front();
  Member& first = files_[first_index];
  const std::span<const std::uint32_t> others(partition.members.data() + 1,
                                              partition.members.size() - 1);
  auto without_first = [&] {
    files_.Close(first);
    partitions_.Continue(std::vector<std::uint32_t>(others.begin(), others.end()), partition,
                         Hashed::kAll);
  };
  if (!first.fd.valid() && !files_.Reopen(first, true)) return without_first();
  if (!files_.Lock(first)) return without_first();

  std::vector<std::uint32_t> equal{first_index};
  std::vector<std::uint32_t> differ;
  std::vector<std::uint32_t> batch;
  std::size_t at = 0;
  while (at < others.size()) {
    const std::size_t room = std::max<std::size_t>(1, files_.MaxOpen() - 1);
    batch.clear();
    while (at < others.size() && batch.size() < room) {
      Member& member = files_[others[at]];
      if (files_.Reopen(member, true)) {
        batch.push_back(others[at++]);
      } else if (files_.OutOfFiles() && !batch.empty()) {
        // The process holds fewer files than hoped: compare what is open, then smaller batches.
        files_.SetMaxOpen(
            std::max<std::size_t>(1, std::min(files_.MaxOpen(), batch.size() + 1) / 2));
        break;
      } else {
        ++at;  // gone, changed, held by someone else, or not one more file may be open
      }
    }
    if (batch.empty()) continue;
    if (!CompareWithFirst(first, batch, partition, equal, differ)) return without_first();
  }
  if (!files_.StillAsOpened(first)) return without_first();
  files_.Close(first);
  partitions_.Finish(equal);
  partitions_.Continue(std::move(differ), partition, Hashed::kAll);
}

bool TurnComparer::CompareWithFirst(Member& first, std::span<const std::uint32_t> batch,
                                    const Partition& partition, std::vector<std::uint32_t>& equal,
                                    std::vector<std::uint32_t>& differ) {
  std::vector<std::uint32_t> alive(batch.begin(), batch.end());
  std::uint64_t offset = partition.offset;
  bool read_first = true;
  for (;;) {
    // Two blocks are held at once: the first file's and one other's.
    std::size_t length = LockstepBlock(limits_, 2, offset, partition.size);
    if (partition.end != kOpenEnd)
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, partition.end - offset));
    char* buffer = blocks_.Get(2 * length);
    const long got = files_.Read(first, buffer, length, offset);
    if (got < 0) {
      read_first = false;
      break;
    }
    std::size_t kept = 0;
    for (const std::uint32_t index : alive) {
      Member& member = files_[index];
      const long read = files_.Read(member, buffer + length, length, offset);
      if (read < 0) {
        files_.Close(member);  // it matches nothing
      } else if (read != got ||
                 std::memcmp(buffer, buffer + length, static_cast<std::size_t>(got)) != 0) {
        files_.Close(member);
        differ.push_back(index);
      } else {
        alive[kept++] = index;
      }
    }
    alive.resize(kept);
    offset += length;
    const bool ended = partition.end != kOpenEnd ? offset >= partition.end
                                                 : static_cast<std::size_t>(got) < length;
    if (alive.empty() || ended) break;
  }
  for (const std::uint32_t index : alive) {
    Member& member = files_[index];
    if (read_first && files_.StillAsOpened(member)) equal.push_back(index);
    files_.Close(member);
  }
  return read_first;
}

}  // namespace klonyx
