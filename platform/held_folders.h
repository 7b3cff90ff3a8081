// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/file_system.h"

namespace klonyx {

// A folder the program holds open for files of its own (the instance folder), for as long as
// this object lives. Every path within it that is opened, made or removed through this layer
// (string lists, DeleteFile, OpenFolder) is reached relative to the held descriptor; the path is
// never walked again, so a folder swapped into it since it was opened (by someone who may write
// an enclosing folder) is never used. The path stays what errors show.
class HeldFolder {
 public:
  // `path` ends in '/'; `folder` is open on it and stays open while this object lives.
  HeldFolder(std::string path, int folder);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

 private:
  std::string path_;
};

// Where `path` is to be reached: relative to a held folder's descriptor when it lies within one
// ("." for the folder itself), else the path itself relative to the working folder.
EntryName Anchored(const std::string& path);

}  // namespace klonyx
