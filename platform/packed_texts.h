// SPDX-License-Identifier: MIT
#pragma once

#include <compare>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "platform/text_blocks.h"

namespace klonyx {

// An ordered list of byte strings whose bytes are packed into shared blocks: a million records
// cost their bytes, a byte or two for each length and a pointer each, not a heap block each.
// Blocks never move as the list grows, so views of its items stay valid while items are only
// added; replacing or removing one may repack them all.
class PackedTexts {
  using Packed = std::deque<const char*>;

 public:
  using value_type = std::string_view;

  // Walks the items, handing out a view of each.
  class const_iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;

    const_iterator() = default;
    explicit const_iterator(Packed::const_iterator at) : at_(at) {}

    std::string_view operator*() const { return View(*at_); }
    std::string_view operator[](difference_type n) const { return View(at_[n]); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return a.at_ - b.at_;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }
    friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) {
      return a - b <=> 0;
    }

   private:
    Packed::const_iterator at_;
  };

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
  std::string_view operator[](std::size_t index) const { return View(items_[index]); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

  void push_back(std::string_view item) { items_.push_back(Pack(item)); }
  void replace(std::size_t index, std::string_view item);
  // Removes the items [first, last).
  void erase(std::size_t first, std::size_t last);
  void clear();
  void reverse();

  friend bool operator==(const PackedTexts& a, const PackedTexts& b);

 private:
  // An item as packed: its length, seven bits a byte from the lowest, the top bit set in every
  // byte but the last; then its bytes. An empty item is packed as no bytes at all (nullptr).
  static std::string_view View(const char* packed);
  // Bytes an item takes packed.
  static std::size_t PackedSize(std::string_view item);
  // A copy of `item` in the current block, or in a new one when it does not fit.
  const char* Pack(std::string_view item);
  // Copies the items into fresh blocks once most of the bytes held belong to no item any more.
  void CompactIfWasteful();

  Packed items_;
  TextBlocks blocks_;
  std::size_t live_ = 0;  // bytes of the items, packed
};

}  // namespace klonyx
