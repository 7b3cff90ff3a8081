// SPDX-License-Identifier: MIT
#include "content_verdicts.h"

#include <algorithm>

namespace klonyx {

// Keeps verdicts in chunks of 4096, the last cut to fit: 5000 records take 4096 and 904. Freed
// chunks keep their slots, so indexing holds.
void ContentVerdicts::Assign(std::size_t count) {
  chunks_.clear();
  count_ = count;
  released_ = 0;
  for (std::size_t from = 0; from < count; from += kChunkMask + 1)
    chunks_.push_back(std::make_unique<ContentVerdict[]>(std::min(kChunkMask + 1, count - from)));
}

void ContentVerdicts::ReleaseBefore(std::size_t at) {
  for (; released_ < chunks_.size(); ++released_) {
    // With 5000 records, `at` 4096 frees the first chunk, 5000 both.
    const std::size_t end = std::min((released_ + 1) << kChunkBits, count_);
    if (end > at) break;
    chunks_[released_].reset();
  }
}

}  // namespace klonyx
