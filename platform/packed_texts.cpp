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

// Packs each item afresh, so bytes that no item uses any more are left behind; CompactIfWasteful
// depends on this.
PackedTexts::PackedTexts(const PackedTexts& other) : PackedTexts(other.begin(), other.end()) {}

PackedTexts& PackedTexts::operator=(const PackedTexts& other) {
  // The copy is complete before anything here is replaced, so a failed allocation leaves this list
  // as it was.
  if (this != &other) *this = PackedTexts(other);
  return *this;
}

PackedTexts& PackedTexts::operator=(PackedTexts&& other) noexcept {
  items_ = std::move(other.items_);
  // A moved-from deque has unspecified contents; clearing it makes the source truly empty.
  other.items_.clear();
  blocks_ = std::move(other.blocks_);
  live_ = std::exchange(other.live_, 0);
  return *this;
}

// Undoes Pack: the bytes 0xAC 0x02 give 44 + (2 << 7) = 300, and the text follows them.
std::string_view PackedTexts::View(const char* packed) {
  if (packed == nullptr) return {};
  std::size_t length = 0;
  unsigned shift = 0;
  unsigned char byte = 0;
  do {
    byte = static_cast<unsigned char>(*packed++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    shift += 7;
  } while ((byte & 0x80) != 0);
  return {packed, length};
}

std::size_t PackedTexts::PackedSize(std::string_view item) {
  if (item.empty()) return 0;
  std::size_t length_bytes = 1;
  // One more length byte for each further seven bits: 127 needs one, 128 needs two, so a text of
  // 300 bytes takes 302.
  for (std::size_t rest = item.size() >> 7; rest != 0; rest >>= 7) ++length_bytes;
  return length_bytes + item.size();
}

const char* PackedTexts::Pack(std::string_view item) {
  if (item.empty()) return nullptr;
  const std::size_t size = PackedSize(item);
  char* const packed = blocks_.Allocate(size);
  char* at = packed;
  std::size_t length = item.size();
  for (; length >= 0x80; length >>= 7) *at++ = static_cast<char>((length & 0x7F) | 0x80);
  *at++ = static_cast<char>(length);
  std::memcpy(at, item.data(), item.size());
  live_ += size;
  return packed;
}

void PackedTexts::replace(std::size_t index, std::string_view item) {
  // Packed before the old item is dropped, so `item` may be a view into this very list.
  const char* const packed = Pack(item);
  live_ -= PackedSize(View(items_[index]));
  items_[index] = packed;
  CompactIfWasteful();
}

void PackedTexts::erase(std::size_t first, std::size_t last) {
  // The lengths are reachable only through the pointers, so they are subtracted before the
  // pointers go.
  for (std::size_t at = first; at < last; ++at) live_ -= PackedSize(View(items_[at]));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(first),
               items_.begin() + static_cast<std::ptrdiff_t>(last));
  if (items_.empty()) return clear();
  CompactIfWasteful();
}

void PackedTexts::clear() {
  *this = PackedTexts();
}

void PackedTexts::reverse() {
  // Only the pointers change places; the packed bytes stay put and views stay valid.
  std::reverse(items_.begin(), items_.end());
}

void PackedTexts::CompactIfWasteful() {
  const std::size_t waste = blocks_.Used() - live_;
  // With 10 KiB live, more than 64 KiB must be wasted; with 100 KiB live, more than 100 KiB.
  // Repacking invalidates earlier views.
  if (waste > kTolerableWaste && waste > live_) *this = PackedTexts(*this);
}

bool operator==(const PackedTexts& a, const PackedTexts& b) {
  // Compares the texts, not where they are packed.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace klonyx
