// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/background_eraser.h"

namespace klonyx {

// A group's duplicates live in `program_folder` + id + ".dgrp", one file record per line.
std::string GroupFileName(const std::string& program_folder, int group_id);

// Deletes every entry whose name ends in ".dgrp" in `folder` (hidden ones too) unless it is a
// folder or a link to one. A link or a pipe of that name goes as well, the name itself and never
// what a link points to: the next save must not write through a link or into a pipe. Failures are
// silent: a group file left over is never read again.
//
// `eraser`, when given, takes the files over to erase them on its own thread: their names are
// free when this returns, their blocks a little later.
void DeleteGroupFiles(const std::string& folder, BackgroundEraser* eraser = nullptr);

}  // namespace klonyx
