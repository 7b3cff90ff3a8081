// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/file_system.h"
#include "search/pass_values.h"

namespace klonyx {

// What reading told about one record of a bucket.
struct ContentVerdict {
  static constexpr int kMatchesNothing = -1;

  // Records of one class hold equal content; a file that could not be opened or read, or that
  // changed identity while it was read, matches nothing.
  int content_class = kMatchesNothing;
  PassedOver why = PassedOver::kNone;  // when it matches nothing
  // fstat of the file as it was opened for reading (valid whenever the open succeeded).
  klonyx::FileIdentity identity;
};

// One verdict per record of a bucket, in chunks of a few thousand. A bucket's groups are
// remembered in record order, and each chunk is given back once they are past it: a bucket of a
// million files otherwise holds every identity twice for a moment, once here and once remembered.
class ContentVerdicts {
 public:
  // `count` verdicts of files not read yet; a small bucket takes one chunk of just that size.
  void Assign(std::size_t count);
  std::size_t size() const { return count_; }
  ContentVerdict& operator[](std::size_t at) { return chunks_[at >> kChunkBits][at & kChunkMask]; }
  const ContentVerdict& operator[](std::size_t at) const {
    return chunks_[at >> kChunkBits][at & kChunkMask];
  }
  // Gives back the chunks that hold only verdicts before `at`, which are not read again.
  void ReleaseBefore(std::size_t at);

 private:
  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kChunkMask = (std::size_t{1} << kChunkBits) - 1;
  std::vector<std::unique_ptr<ContentVerdict[]>> chunks_;
  std::size_t count_ = 0;
  std::size_t released_ = 0;  // chunks given back, from the first
};

}  // namespace klonyx
