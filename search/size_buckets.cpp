// SPDX-License-Identifier: MIT
#include "size_buckets.h"

#include <functional>
#include <unordered_map>

#include "platform/hold_points.h"
#include "platform/paths.h"

namespace klonyx {

namespace {

struct BucketKey {
  std::uint64_t size;
  std::string_view extension;
  bool operator==(const BucketKey&) const = default;
};

struct BucketKeyHash {
  std::size_t operator()(const BucketKey& key) const {
    const std::size_t size_hash = std::hash<std::uint64_t>()(key.size);
    return size_hash ^ (std::hash<std::string_view>()(key.extension) * 0x9E3779B97F4A7C15ULL);
  }
};

}  // namespace

SizeBuckets BuildSizeBuckets(const ScannedFiles& files, bool by_extension, SearchHost& host) {
  SizeBuckets buckets;
  // Reserved, not filled at once: a million records' pages are touched as the records come,
  // with hold points between them.
  buckets.next.reserve(files.Count());
  std::vector<std::uint32_t> last;  // per bucket: its last record so far, to append in order
  std::unordered_map<BucketKey, std::uint32_t, BucketKeyHash> bucket_of;
  HoldPacer pacer([&host] { host.WaitIfHeld(); });
  for (std::uint32_t record = 0; record < files.Count(); ++record) {
    pacer.Step();
    buckets.next.push_back(SizeBuckets::kEnd);
    // Escaping maps each byte on its own, no escape is the start of another, and none holds a '.'
    // or a '/': so the escaped name's extension is the raw one's escaped form, and raw extensions
    // are equal, exactly and case-sensitively, when the escaped ones are. The view is of the
    // file's record, which the working list keeps unmoved during the search.
    BucketKey key{files.Size(record), {}};
    if (by_extension) key.extension = ExtractFileExtView(files.EscapedName(record));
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
