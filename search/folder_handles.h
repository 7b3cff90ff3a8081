// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/file_system.h"
#include "search/scanned_files.h"

namespace klonyx {

// The folders a scan listed, each held open from the first time one of its files is opened until
// the comparison ends, so that a file is opened by its name in its folder: the system need not
// walk the file's whole path again for every file. A folder is held only while it is still the
// folder the scan listed at that path. Safe to use from several threads at once.
class FolderHandles {
 public:
  // Holds at most `most` folders open.
  FolderHandles(const ScannedFiles& files, std::size_t most);
  ~FolderHandles();
  FolderHandles(const FolderHandles&) = delete;
  FolderHandles& operator=(const FolderHandles&) = delete;

  // How the `file`-th file of the scan is named for opening: by its name in its folder, held
  // open; or by its whole path, as when nothing is held, when its folder cannot be held: it
  // cannot be opened, another folder stands at its path now, or `most` folders are held already.
  klonyx::EntryName NameOf(std::size_t file);
  // How many folders may be held at once: `most`, or fewer when the scan listed fewer.
  std::size_t Most() const { return most_; }

  // Lets go of every folder held, letting `wait_if_held` (when given) run every so many: a
  // pass may hold tens of thousands. Nothing may be named after it.
  void Close(const std::function<void()>& wait_if_held);

 private:
  static constexpr int kNotTried = -2;
  static constexpr int kNotHeld = -1;
  // The folder's descriptor, opened now when it was not tried yet; kNotHeld when it is not held.
  int Handle(std::uint32_t folder);

  const ScannedFiles& files_;
  const std::size_t most_;
  std::unique_ptr<std::atomic<int>[]> handles_;  // one per folder of the scan
  std::atomic<std::size_t> held_{0};
};

}  // namespace klonyx
