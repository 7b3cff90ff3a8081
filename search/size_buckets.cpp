// SPDX-License-Identifier: MIT
#include "size_buckets.h"

#include "platform/paths.h"

#include <functional>
#include <unordered_map>

#include "search/records.h"

namespace klonyx {

namespace {

struct BucketKey {
  std::string_view size;
  std::string_view extension;
  bool operator==(const BucketKey&) const = default;
};

struct BucketKeyHash {
  std::size_t operator()(const BucketKey& key) const {
    const std::size_t size_hash = std::hash<std::string_view>()(key.size);
    return size_hash ^ (std::hash<std::string_view>()(key.extension) * 0x9E3779B97F4A7C15ULL);
  }
};

}  // namespace

SizeBuckets BuildSizeBuckets(const std::vector<std::string>& records, bool by_extension,
                             SearchHost& host) {
  SizeBuckets buckets;
  buckets.next.assign(records.size(), SizeBuckets::kEnd);
  std::vector<std::uint32_t> last;  // per bucket: its last record so far, to append in order
  std::unordered_map<BucketKey, std::uint32_t, BucketKeyHash> bucket_of;
  bucket_of.reserve(records.size());
  for (std::uint32_t record = 0; record < records.size(); ++record) {
    if (record % 1024 == 0) host.ProcessMessages();
    BucketKey key{TagValueView(records[record], "<r>"), {}};
    if (by_extension) key.extension = ExtractFileExtView(TagValueView(records[record], "<n>"));
    const auto [found, added] =
        bucket_of.try_emplace(key, static_cast<std::uint32_t>(buckets.first.size()));
    const std::uint32_t bucket = found->second;
    if (added) {
      buckets.first.push_back(record);
      buckets.count.push_back(1);
      last.push_back(record);
    } else {
      buckets.next[last[bucket]] = record;
      last[bucket] = record;
      ++buckets.count[bucket];
    }
  }
  return buckets;
}

}  // namespace klonyx
