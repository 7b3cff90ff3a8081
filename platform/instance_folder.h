// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/held_folders.h"

namespace klonyx {

// The private folder of one running instance, where its group files live:
// $XDG_RUNTIME_DIR/klonyx/<pid>/, or <temporary folder>/klonyx-<uid>/<pid>/ without a runtime
// folder. Each level is made with mode 0700 and must be a real folder of this user that nobody
// else may write, so no other user or instance can plant, read or erase a group file. The
// instance holds a lock on its folder for its whole life; a sibling folder whose lock can be
// taken belongs to no running instance and is removed when a new instance starts. While it lives,
// files named by a path within it are reached through the folder it holds (see HeldFolder).
class InstanceFolder {
 public:
  // Creates the folder. Throws klonyx::Exception ("Cannot create file ...") when a level cannot
  // be made or is not private.
  InstanceFolder();
  // Removes the folder and every file in it.
  ~InstanceFolder();
  InstanceFolder(const InstanceFolder&) = delete;
  InstanceFolder& operator=(const InstanceFolder&) = delete;

  // The folder, ending in '/'.
  const std::string& Path() const { return path_; }
  // This instance's folder and the folder of every instance's folder, open.
  int Descriptor() const { return folder_.get(); }
  int InstancesDescriptor() const { return parent_.get(); }
  // Files that erases of instances no longer running left under hidden names and that could not
  // be put back when this one started, by path.
  const std::vector<std::string>& LeftHidden() const { return left_hidden_; }

 private:
  UniqueFd parent_;  // the klonyx folder that holds every instance's folder
  UniqueFd folder_;  // this instance's folder, locked
  std::string name_;
  std::string path_;
  std::vector<std::string> left_hidden_;
  // Group files are reached through folder_, never through path_; let go of before folder_.
  std::optional<HeldFolder> held_;
};

// Removes every entry of the folder open as `folder` that is not itself a folder (links by name,
// never their targets), and the folders a BackgroundEraser left in it unfinished.
void EmptyFolder(int folder);

}  // namespace klonyx
