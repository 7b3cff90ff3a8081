// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string_view>

#include "platform/text_blocks.h"

namespace klonyx {

// An ordered list of byte strings whose bytes are packed into shared blocks: a million records
// cost their bytes and a view each, not a heap block each. Blocks never move as the list grows, so
// views of its items stay valid while items are only added; replacing or removing one may repack
// them all.
class PackedTexts {
 public:
  using value_type = std::string_view;
  using const_iterator = std::deque<std::string_view>::const_iterator;

  PackedTexts() = default;
  PackedTexts(std::initializer_list<std::string_view> items);
  template <typename Iterator>
  PackedTexts(Iterator first, Iterator last) {
    for (; first != last; ++first) push_back(*first);
  }
  PackedTexts(const PackedTexts& other);
  PackedTexts& operator=(const PackedTexts& other);
  // The source is left empty.
  PackedTexts(PackedTexts&& other) noexcept { *this = std::move(other); }
  PackedTexts& operator=(PackedTexts&& other) noexcept;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view operator[](std::size_t index) const { return items_[index]; }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  void push_back(std::string_view item) { items_.push_back(Pack(item)); }
  void replace(std::size_t index, std::string_view item);
  // Removes the items [first, last).
  void erase(std::size_t first, std::size_t last);
  void clear();
  void reverse();

  friend bool operator==(const PackedTexts& a, const PackedTexts& b);

 private:
  // A copy of `item` in the current block, or in a new one when it does not fit.
  std::string_view Pack(std::string_view item);
  // Copies the items into fresh blocks once most of the bytes held belong to no item any more.
  void CompactIfWasteful();

  std::deque<std::string_view> items_;
  TextBlocks blocks_;
  std::size_t live_ = 0;  // bytes of the items
};

}  // namespace klonyx
