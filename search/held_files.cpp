// SPDX-License-Identifier: MIT
#include "held_files.h"

namespace klonyx {

HeldFiles::Outcome HeldFiles::Hold(int fd, const klonyx::FileKey& key) {
  // Taking the lock and noting it are one step, as are letting it go and forgetting it: a lock
  // that fails is either ours, noted, or someone else's.
  Stripe& stripe = StripeOf(key);
  const std::lock_guard lock(stripe.mutex);
  if (klonyx::HoldExclusively(fd)) {
    stripe.held.insert(key);
    return Outcome::kHeld;
  }
  return stripe.held.contains(key) ? Outcome::kHeldByUs : Outcome::kHeldByOthers;
}

void HeldFiles::Release(klonyx::UniqueFd& fd, const klonyx::FileKey& key) {
  Stripe& stripe = StripeOf(key);
  const std::lock_guard lock(stripe.mutex);
  klonyx::LetGoOfLock(fd.get());
  fd.reset();
  stripe.held.erase(key);
}

}  // namespace klonyx
