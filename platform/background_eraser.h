// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/executor.h"
#include "platform/file_system.h"

namespace klonyx {

// Erases group files as tasks on the executor, one folder after another, so that a window need not
// wait for them. A file is
// handed over by moving its entry, by name, into a private folder of the eraser's inside the folder
// it stands in: on a disk that discards the blocks it frees, a rename costs a tenth of an erase.
// That folder and the group files it holds are then erased on the eraser's thread (see
// RemoveGroupFilesIn; an entry not named as a group file stays, and so does its folder) by a task.
// The destructor waits until everything handed over is gone.
class BackgroundEraser {
 public:
  BackgroundEraser() = default;
  ~BackgroundEraser();
  BackgroundEraser(const BackgroundEraser&) = delete;
  BackgroundEraser& operator=(const BackgroundEraser&) = delete;

  // Moves the entry `name` out of the folder open as `folder`: a link goes itself, never what it
  // points to. False when it could not be moved; it then stands where it stood. Everything taken
  // until the next EraseTaken comes from one folder: that folder's identity is not checked again
  // for every entry.
  bool Take(int folder, const std::string& name);
  // Starts erasing what was taken since the last call.
  void EraseTaken();

 private:
  // One folder of taken entries, in the folder they were taken from.
  struct Taken {
    UniqueFd parent;
    std::string name;
    UniqueFd folder;
  };

  bool MakeFolderIn(int parent);
  static void Erase(const Taken& taken);
  // Erases the oldest folder handed over; a task.
  void EraseNext();

  Taken taking_;  // where entries go now; no folder yet when nothing is being taken
  std::mutex mutex_;
  std::deque<Taken> handed_over_;              // to the tasks, oldest first; under mutex_
  TaskGroup erasing_{Executor::Machine(), 1};  // last: its tasks end before what they touch goes
};

// The names of the eraser's folders start so; a folder left behind by a program that stopped
// early is emptied of its group files and removed when the folder it stands in is cleared.
inline constexpr std::string_view kErasingFolderPrefix = ".klonyx-erasing-";

}  // namespace klonyx
