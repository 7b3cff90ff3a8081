// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "search/scanned_files.h"
#include "search/search_host.h"

namespace klonyx {

// The records that can hold equal files: equal sizes as scanned, and equal extensions (exactly,
// case and all) when asked. Buckets are numbered in the order of their first records, and each
// lists its records in list order.
struct SizeBuckets {
  static constexpr std::uint32_t kEnd = UINT32_MAX;

  std::vector<std::uint32_t> first;  // per bucket: its first record
  std::vector<std::uint32_t> count;  // per bucket: how many records it holds
  std::vector<std::uint32_t> next;   // per record: the next record of its bucket, or kEnd

  std::size_t BucketCount() const { return first.size(); }
};

// Lets the host's queued events run as it goes: a million records take a while to sort.
SizeBuckets BuildSizeBuckets(const ScannedFiles& files, bool by_extension, SearchHost& host);

}  // namespace klonyx
