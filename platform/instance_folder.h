// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/held_folders.h"
#include "platform/top_folder.h"

namespace klonyx {

// The private folder of one running instance, where its group files live: <pid>/ in the top
// folder of this user's instances (see TopFolder), made with mode 0700 and required to be a real
// folder of this user that nobody else may write, so no other user or instance can plant, read or
// erase a group file. The instance holds a lock on its folder for its whole life; a sibling whose
// lock can be taken belongs to no running instance (see ClearDeadInstances). While it lives, files
// named by a path within it are reached through the folder it holds (see HeldFolder).
class InstanceFolder {
 public:
  // Creates the folder, then clears the folders of dead instances. Throws klonyx::Exception
  // ("Cannot create file ...") when a level cannot be made or is not private.
  InstanceFolder();
  // Removes the group files and the eraser's folders in it, then the folder when that left it
  // empty, and the top folder when that is then empty too.
  ~InstanceFolder();
  InstanceFolder(const InstanceFolder&) = delete;
  InstanceFolder& operator=(const InstanceFolder&) = delete;

  // The folder, ending in '/'.
  const std::string& Path() const { return path_; }
  // This instance's folder and the folder of every instance's folder, open.
  int Descriptor() const { return folder_.get(); }
  int InstancesDescriptor() const { return top_.folder.get(); }
  // Files that erases of instances no longer running left under hidden names and that could not
  // be put back when this one started, by path.
  const std::vector<std::string>& LeftHidden() const { return left_hidden_; }

  // Clears the folders of instances that are no longer running: a sibling named as an instance
  // folder (a process number, perhaps with "-<n>"), a real folder of this user whose lock can be
  // taken. Only what the program leaves there goes (see RemoveGroupFilesIn), then the folder if
  // that left it empty: any other file stays, and so does its folder. May be called at any time.
  void ClearDeadInstances();

 private:
  void MakeOwnFolder();

  TopFolder top_;
  UniqueFd folder_;  // this instance's folder, locked
  std::string name_;
  std::string path_;
  std::vector<std::string> left_hidden_;
  // Group files are reached through folder_, never through path_; let go of before folder_.
  std::optional<HeldFolder> held_;
};

// Removes from the folder open as `folder` its group files (entries named "*.dgrp" that are not
// folders: links by name, never their targets) and the folders a BackgroundEraser left in it
// with the group files they hold, each such folder once it is empty. Nothing else, never through
// a link, never deeper.
void RemoveGroupFilesIn(int folder);

}  // namespace klonyx
