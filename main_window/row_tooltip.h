// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace klonyx {

// The tooltip of a result row, read from the file as it is at this moment: the file's full path,
// then its size (in a readable unit and in bytes) and modification time, or that it is gone; a row
// of the source list (`source_list`) adds the number of duplicates and the bytes they take. Rich
// text in which every name is escaped, so no name is read as markup.
QString RowToolTip(std::string_view record, bool source_list);

}  // namespace klonyx
