// SPDX-License-Identifier: MIT
#include "background_eraser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/instance_folder.h"

namespace klonyx {

BackgroundEraser::~BackgroundEraser() {
  // What no task took is erased here, and what was taken since the last EraseTaken.
  erasing_.Stop();
  for (const Taken& taken : handed_over_) Erase(taken);
  if (taking_.folder.valid()) Erase(taking_);
}

void BackgroundEraser::Erase(const Taken& taken) {
  RemoveGroupFilesIn(taken.folder.get());
  ::unlinkat(taken.parent.get(), taken.name.c_str(), AT_REMOVEDIR);
}

bool BackgroundEraser::MakeFolderIn(int parent) {
  const std::string prefix = std::string(kErasingFolderPrefix) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = prefix + std::to_string(attempt);
    if (::mkdirat(parent, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    UniqueFd folder = OpenFolderAt(parent, name, Follow::kNoLinks);
    UniqueFd own_parent(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid() || !own_parent.valid()) {
      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      return false;
    }
    taking_ = Taken{std::move(own_parent), std::move(name), std::move(folder)};
    return true;
  }
  return false;
}

bool BackgroundEraser::Take(int folder, const std::string& name) {
  if (!taking_.folder.valid() && !MakeFolderIn(folder)) return false;
  return ::renameat(folder, name.c_str(), taking_.folder.get(), name.c_str()) == 0;
}

void BackgroundEraser::EraseTaken() {
  if (!taking_.folder.valid()) return;
  bool added = false;
  {
    const std::lock_guard lock(mutex_);
    handed_over_.push_back(std::move(taking_));
  }
  taking_ = Taken{};
  try {
    added = erasing_.Add([this](StopFlag&) { EraseNext(); });
  } catch (const std::system_error&) {
    // No thread to be had: what was taken is erased here and now, as the caller asked.
  }
  if (added) return;
  Taken now;
  {
    const std::lock_guard lock(mutex_);
    now = std::move(handed_over_.back());
    handed_over_.pop_back();
  }
  Erase(now);
}

void BackgroundEraser::EraseNext() {
  Taken taken;
  {
    const std::lock_guard lock(mutex_);
    // One task for each folder handed over: there is one.
    taken = std::move(handed_over_.front());
    handed_over_.pop_front();
  }
  Erase(taken);
}

}  // namespace klonyx
