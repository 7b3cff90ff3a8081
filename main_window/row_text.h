// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace klonyx {

// The text a result list shows for one row: the folder of the record's file relative to `base`
// (the chosen folder, ending in '/'), then the file name, as file-system bytes. A row of the source
// list (`source_list`) also shows its duplicate count: two spaces, then "[count]".
std::string RowText(std::string_view record, const std::string& base, bool source_list);

}  // namespace klonyx
