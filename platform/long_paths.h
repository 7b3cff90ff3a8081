// SPDX-License-Identifier: MIT
#pragma once

#include <limits.h>

#include <string>

#include "platform/file_system.h"

namespace klonyx {

// The name `name` of the open folder `folder` (a path when `folder` is AT_FDCWD), in a form the
// system calls take whatever its length. The kernel refuses a path of PATH_MAX bytes or more
// (ENAMETOOLONG), however short each of its names, yet a tree may go deeper. A shorter name is
// passed as it is, at no cost. A longer one becomes its end, below the folder its leading part
// leads to, reached piece by piece: each piece shorter than PATH_MAX and cut at a '/', opened
// relative to the folder the one before reached, links followed as the whole path would follow
// them. The last name stays whole in the end, so the call made with it follows a link there or
// not as its caller asked. Holds the folder reached while it lives; `name` must outlive it.
class ReachedName {
 public:
  ReachedName(int folder, const std::string& name) : folder_(folder), name_(name.c_str()) {
    if (name.size() >= PATH_MAX) Walk(name);
  }

  // False when the leading part could not be walked, with errno set to why.
  bool valid() const { return reached_; }
  int folder() const { return folder_; }
  const char* name() const { return name_; }

 private:
  void Walk(const std::string& name);

  UniqueFd walked_;  // the folder reached, when the name had to be walked
  int folder_;
  const char* name_;
  bool reached_ = true;
};

}  // namespace klonyx
