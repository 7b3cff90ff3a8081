// SPDX-License-Identifier: MIT
#include "background_eraser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/instance_folder.h"
#include "platform/threads.h"

namespace klonyx {

BackgroundEraser::~BackgroundEraser() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (worker_.joinable()) worker_.join();
  // What no thread took is erased here, where nothing may be queued: that could throw.
  for (const Taken& taken : queue_) Erase(taken);
  if (taking_.folder.valid()) Erase(taking_);
}

void BackgroundEraser::Erase(const Taken& taken) {
  EmptyFolder(taken.folder.get());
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
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: what was taken is erased here and now, as the caller asked.
      Erase(taking_);
      taking_ = Taken{};
      return;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(taking_));
  }
  taking_ = Taken{};
  queued_.notify_all();
}

void BackgroundEraser::Work() {
  GiveWayToTheWindow();
  for (;;) {
    Taken taken;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      taken = std::move(queue_.front());
      queue_.pop_front();
    }
    Erase(taken);
  }
}

}  // namespace klonyx
