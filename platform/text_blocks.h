// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace klonyx {

// Room for many small byte strings, handed out from shared blocks that never move: no heap block
// and no header for each string. Blocks double from 256 bytes to 1 MiB, so a small list takes
// little memory and a large one few allocations; a longer string gets a block of its own.
class TextBlocks {
 public:
  TextBlocks() = default;
  TextBlocks(TextBlocks&& other) noexcept { *this = std::move(other); }
  // The source is left empty: what it handed out belongs to this one now.
  TextBlocks& operator=(TextBlocks&& other) noexcept;

  // `size` bytes that keep their address until the blocks are dropped.
  char* Allocate(std::size_t size);
  // Bytes handed out, and those left unused at the end of a block that filled up.
  std::size_t Used() const { return held_ - room_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;        // where the next bytes go
  std::size_t room_ = 0;        // bytes left at free_
  std::size_t next_block_ = 0;  // size of the next block
  std::size_t held_ = 0;        // bytes of all blocks
};

}  // namespace klonyx
