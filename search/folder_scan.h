// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/file_system.h"
#include "search/folder_lister.h"
#include "search/scanned_files.h"
#include "search/search_host.h"

namespace klonyx {

// Appends a file record for every regular file of `folder` (ending in '/'), and of its subfolders
// while host.SearchSubfolders() is true at the moment each subfolder is reached, to the working
// list of `files`, which gets the same files, typed, in the same order.
//
// Entries come depth-first, each folder's in name order (name_order.h), a subfolder's whole tree
// where its entry stands. Links are followed: a link to a file lists the file's size under the
// link's name, and a link to a folder is entered unless that folder was entered before during this
// scan: each folder is listed once, whatever the number of routes to it, so neither a loop nor a
// chain of links makes the scan endless. FIFOs, sockets, devices and broken links are left out;
// folders of kernel interfaces (/proc, /sys ...: see OnKernelInterface) are never entered, nor
// is `folder` when it is one; folders that cannot be listed add nothing. host.WaitIfHeld()
// runs after each record.
//
// `listers` worker threads list the subfolders to be entered ahead of the scan (0: each folder is
// listed when it is reached); the records and their order are the same either way.
void ScanFolder(const std::string& folder, ScannedFiles& files, SearchHost& host,
                std::size_t listers = DefaultListers());

}  // namespace klonyx
