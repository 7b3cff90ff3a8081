// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/file_system.h"

namespace klonyx {

// The folder that holds this user's instance folders: $XDG_RUNTIME_DIR/klonyx, or
// <temporary folder>/klonyx-<uid> when there is no runtime folder or it is not this user's
// (sudo -E keeps the user's). A folder of that name is used only when it is provably the
// program's: a folder of this user, closed to others, holding the marker the program writes when
// it makes one. Anything else of that name (a checkout of the user's, a folder of another user,
// a link, a file) is never used and nothing in it is touched: the next name beside it is taken
// (klonyx-2, klonyx-3, ...).
//
// Instances take an flock on this folder around making their own folder in it and around
// removing it when it is left empty, so one instance never removes it while another is moving in.
struct TopFolder {
  UniqueFd base;    // the folder it stands in
  UniqueFd folder;  // open on it, for as long as the instance lives
  std::string name;
  std::string path;  // no '/' at the end
};

// Finds or makes the folder and returns it locked. Throws klonyx::Exception ("Cannot create file
// ...") when no folder can be made or opened, or every name is taken by folders not ours.
TopFolder OpenLockedTopFolder();

// Removes `top` when it holds nothing but its marker and still stands under its name, under its
// lock; leaves it otherwise, and when its lock cannot be had soon.
void RemoveTopFolderIfEmpty(const TopFolder& top);

// 0 when `fd` is a folder of this user that nobody else may write, else why not (an errno value).
int PrivacyError(int fd);

// The name of the marker in a top folder.
inline constexpr char kTopFolderMarker[] = ".klonyx-folder";

}  // namespace klonyx
