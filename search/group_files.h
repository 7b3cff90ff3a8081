// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A group's duplicates live in `program_folder` + id + ".dgrp", one file record per line.
std::string GroupFileName(const std::string& program_folder, int group_id);

// Deletes every regular file whose name ends in ".dgrp" in `folder` (hidden ones too); folders and
// other files stay. Failures are silent: a group file left over is never read again.
void DeleteGroupFiles(const std::string& folder);
