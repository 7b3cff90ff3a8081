// SPDX-License-Identifier: MIT
#include "packed_texts.h"

#include <algorithm>
#include <cstring>

namespace klonyx {

namespace {

// Blocks start small, since most lists hold a few rows, and double up to a size whose allocation
// is a rounding error against a million records.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 1 << 20;
// Below this, wasted bytes are not worth copying the items for.
constexpr std::size_t kTolerableWaste = 64 << 10;

}  // namespace

PackedTexts::PackedTexts(std::initializer_list<std::string_view> items) {
  for (const std::string_view item : items) push_back(item);
}

PackedTexts::PackedTexts(const PackedTexts& other) : PackedTexts(other.begin(), other.end()) {}

PackedTexts& PackedTexts::operator=(const PackedTexts& other) {
  if (this != &other) *this = PackedTexts(other);
  return *this;
}

std::string_view PackedTexts::Pack(std::string_view item) {
  if (item.empty()) return {};
  if (item.size() > room_) {
    next_block_ = next_block_ == 0 ? kFirstBlock : std::min(2 * next_block_, kLargestBlock);
    const std::size_t size = std::max(next_block_, item.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    room_ = size;
    held_ += size;
  }
  std::memcpy(free_, item.data(), item.size());
  const std::string_view packed(free_, item.size());
  free_ += item.size();
  room_ -= item.size();
  live_ += item.size();
  return packed;
}

void PackedTexts::replace(std::size_t index, std::string_view item) {
  const std::string_view packed = Pack(item);
  live_ -= items_[index].size();
  items_[index] = packed;
  CompactIfWasteful();
}

void PackedTexts::erase(std::size_t first, std::size_t last) {
  for (std::size_t at = first; at < last; ++at) live_ -= items_[at].size();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(first),
               items_.begin() + static_cast<std::ptrdiff_t>(last));
  if (items_.empty()) return clear();
  CompactIfWasteful();
}

void PackedTexts::clear() {
  *this = PackedTexts();
}

void PackedTexts::reverse() {
  std::reverse(items_.begin(), items_.end());
}

void PackedTexts::CompactIfWasteful() {
  const std::size_t waste = held_ - room_ - live_;
  if (waste > kTolerableWaste && waste > live_) *this = PackedTexts(*this);
}

bool operator==(const PackedTexts& a, const PackedTexts& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace klonyx
