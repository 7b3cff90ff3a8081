// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "platform/file_system.h"

namespace klonyx {

// The files the splitters of one search hold exclusively. One file can be in two buckets under two
// names (with extensions compared); a file one splitter holds is held by no other program, so
// another splitter may read it as if it held it too, as it would once the first had let it go.
class HeldFiles {
 public:
  enum class Outcome {
    kHeld,          // held now; Release it
    kHeldByUs,      // another splitter of ours holds it
    kHeldByOthers,  // someone else holds it
  };

  Outcome Hold(int fd, const klonyx::FileKey& key);
  // Closes `fd`, held by Hold.
  void Release(klonyx::UniqueFd& fd, const klonyx::FileKey& key);

 private:
  // Files are noted in stripes, each under its own mutex: splitters that lock and close different
  // files at once do not wait for each other's system calls.
  struct Stripe {
    std::mutex mutex;
    std::unordered_set<klonyx::FileKey, klonyx::FileKeyHash> held;
  };
  static constexpr std::size_t kStripes = 64;
  Stripe& StripeOf(const klonyx::FileKey& key) {
    return stripes_[klonyx::FileKeyHash()(key) % kStripes];
  }
  std::array<Stripe, kStripes> stripes_;
};

}  // namespace klonyx
