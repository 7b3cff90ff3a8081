// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>

namespace klonyx {

// Memory that grows as needed and is kept for the next bucket.
class Scratch {
 public:
  // At least `size` bytes, contents left as they are.
  char* Get(std::size_t size) {
    if (size > size_) {
      data_.reset();  // the old block goes first: never both at once
      size_ = 0;      // nor a size for a block that is gone, should the new one fail
      data_ = std::make_unique_for_overwrite<char[]>(size);
      size_ = size;
    }
    return data_.get();
  }
  // Gives the memory back until it is next asked for.
  void Release() {
    data_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace klonyx
