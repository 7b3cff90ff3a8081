// SPDX-License-Identifier: MIT
#include "folder_handles.h"

#include <algorithm>

#include "platform/hold_points.h"

namespace klonyx {

// Names a scan's files for opening through one atomic slot per folder, which holds a descriptor,
// kNotTried or kNotHeld. NameOf asks Handle, which opens a folder on first request without a lock
// and settles its slot once, so racing threads get the same answer. Close, which the destructor
// also runs, empties the slots.
FolderHandles::FolderHandles(const ScannedFiles& files, std::size_t most)
    : files_(files),
      most_(std::min(most, files.FolderCount())),
      handles_(std::make_unique<std::atomic<int>[]>(files.FolderCount())) {
  for (std::size_t folder = 0; folder < files.FolderCount(); ++folder)
    handles_[folder].store(kNotTried, std::memory_order_relaxed);
}

FolderHandles::~FolderHandles() {
  Close({});
}

void FolderHandles::Close(const std::function<void()>& wait_if_held) {
  HoldPacer pacer([&wait_if_held] { WaitIfHeld(wait_if_held); });
  for (std::size_t folder = 0; folder < files_.FolderCount(); ++folder) {
    // Leaves kNotHeld behind, so the destructor's Close after an earlier one closes no descriptor
    // twice.
    const int handle = handles_[folder].exchange(kNotHeld, std::memory_order_relaxed);
    if (handle < 0) continue;
    klonyx::UniqueFd{handle}.reset();
    pacer.Step();
  }
}

klonyx::EntryName FolderHandles::NameOf(std::size_t file) {
  const std::uint32_t folder = files_.FolderOf(file);
  std::string name = files_.Name(file);
  const int handle = Handle(folder);
  if (handle == kNotHeld) return {AT_FDCWD, files_.FolderPath(folder) + name};
  return {handle, std::move(name)};
}

int FolderHandles::Handle(std::uint32_t folder) {
  std::atomic<int>& slot = handles_[folder];
  const int known = slot.load(std::memory_order_acquire);
  if (known != kNotTried) return known;
  int opened = kNotHeld;
  // The place is claimed before opening, so racing threads cannot exceed the limit: with most_ 2
  // and two held, this reads 2, fails, and the count of 3 drops back below.
  if (held_.fetch_add(1, std::memory_order_relaxed) < most_) {
    klonyx::FileKey key;
    klonyx::UniqueFd handle = klonyx::OpenFolder(files_.FolderPath(folder), key);
    if (handle.valid() && key == files_.FolderKey(folder)) opened = handle.release();
  }
  if (opened == kNotHeld) held_.fetch_sub(1, std::memory_order_relaxed);
  int expected = kNotTried;
  // On failure, expected receives the other thread's value.
  if (slot.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) return opened;
  // Another thread tried it at the same time: its answer stands.
  if (opened >= 0) {
    klonyx::UniqueFd{opened}.reset();
    held_.fetch_sub(1, std::memory_order_relaxed);
  }
  return expected;
}

}  // namespace klonyx
