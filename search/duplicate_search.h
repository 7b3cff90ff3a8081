// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/string_list.h"
#include "search/compared_files.h"
#include "search/comparison_pass.h"
#include "search/search_host.h"

namespace klonyx {

// The body of the search command: empties `file_list` and `group_list`, scans `search_folder`
// into `file_list`, sets the progress maximum to the number of records, reads the extension
// option once, then reverses the list when the reverse option is on at that moment, and runs the
// comparison pass. For each group, in id order, `group_list` holds its duplicates' records, the
// source record is appended to the host, then `group_list` is saved as the group's file in
// `program_folder`; a save error propagates as klonyx::Exception and leaves both lists as they
// are. At the end both lists are empty. `compared` is cleared and then holds the identity of every
// file in a group, as it was when its content was read, keyed by decoded path.
void SearchDuplicates(SearchHost& host, const std::string& search_folder,
                      const std::string& program_folder, klonyx::TStringList& file_list,
                      klonyx::TStringList& group_list, ComparedFiles& compared);

// The same with a chosen comparison pass, filling `stats`; the benchmark compares passes with it.
void SearchDuplicates(SearchHost& host, const std::string& search_folder,
                      const std::string& program_folder, klonyx::TStringList& file_list,
                      klonyx::TStringList& group_list, ComparedFiles& compared,
                      const ComparisonPass& pass, SearchStats& stats);

}  // namespace klonyx
