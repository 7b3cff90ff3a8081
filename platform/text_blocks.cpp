// SPDX-License-Identifier: MIT
#include "text_blocks.h"

#include <algorithm>
#include <utility>

namespace klonyx {

namespace {

// Serves requests by moving a pointer through the newest block and starts another block when the
// rest is too short.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 1 << 20;

}  // namespace

TextBlocks& TextBlocks::operator=(TextBlocks&& other) noexcept {
  blocks_ = std::exchange(other.blocks_, {});
  free_ = std::exchange(other.free_, nullptr);
  room_ = std::exchange(other.room_, 0);
  next_block_ = std::exchange(other.next_block_, 0);
  held_ = std::exchange(other.held_, 0);
  return *this;
}

char* TextBlocks::Allocate(std::size_t size) {
  if (size > room_) {
    next_block_ = next_block_ == 0 ? kFirstBlock : std::min(2 * next_block_, kLargestBlock);
    // After a 256-byte block, a request for 700 bytes gets a block of exactly 700, while
    // next_block_ becomes 512; the block after that has 1024.
    const std::size_t block = std::max(next_block_, size);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    free_ = blocks_.back().get();
    room_ = block;
    held_ += block;
  }
  char* const allocated = free_;
  free_ += size;
  room_ -= size;
  return allocated;
}

}  // namespace klonyx
