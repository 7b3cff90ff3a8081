// SPDX-License-Identifier: MIT
#include "held_files.h"

namespace klonyx {

HeldFiles::Outcome HeldFiles::Hold(int fd, const klonyx::FileKey& key) {
  // Taking the lock and noting it are one step, as are letting it go and forgetting it: a lock
  // that fails is either ours, noted, or someone else's.
  const std::lock_guard lock(mutex_);
  if (klonyx::HoldExclusively(fd)) {
    held_.insert(key);
    return Outcome::kHeld;
  }
  return held_.contains(key) ? Outcome::kHeldByUs : Outcome::kHeldByOthers;
}

void HeldFiles::Release(klonyx::UniqueFd& fd, const klonyx::FileKey& key) {
  const std::lock_guard lock(mutex_);
  fd.reset();
  held_.erase(key);
}

}  // namespace klonyx
