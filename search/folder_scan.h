// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/string_list.h"
#include "search/search_host.h"

// Appends a file record for every regular file of `folder` (ending in '/'), and of its subfolders
// while host.SearchSubfolders() is true at the moment each subfolder is reached.
//
// Entries come depth-first in the order the listing returns them, a subfolder's whole tree where
// its entry stands. Links are followed: a link to a file lists the file's size under the link's
// name, and a link to a folder is entered unless that folder is already on the way down (which
// would never end). FIFOs, sockets, devices and broken links are left out; folders that cannot be
// listed add nothing. host.ProcessMessages() runs after each record.
void ScanFolder(const std::string& folder, klonyx::TStringList& file_list, SearchHost& host);
