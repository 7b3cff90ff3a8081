// SPDX-License-Identifier: MIT
#include "packed_texts.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace klonyx {

namespace {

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

PackedTexts& PackedTexts::operator=(PackedTexts&& other) noexcept {
  items_ = std::move(other.items_);
  other.items_.clear();
  blocks_ = std::move(other.blocks_);
  live_ = std::exchange(other.live_, 0);
  return *this;
}

std::string_view PackedTexts::Pack(std::string_view item) {
  if (item.empty()) return {};
  char* const packed = blocks_.Allocate(item.size());
  std::memcpy(packed, item.data(), item.size());
  live_ += item.size();
  return {packed, item.size()};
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
  const std::size_t waste = blocks_.Used() - live_;
  if (waste > kTolerableWaste && waste > live_) *this = PackedTexts(*this);
}

bool operator==(const PackedTexts& a, const PackedTexts& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace klonyx
