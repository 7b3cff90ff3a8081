// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace klonyx {

// A group's duplicates are saved as file records, one a line, in a file named by the group id
// and this extension. The instance folder clears such files; the search writes them.
inline constexpr std::string_view kGroupFileExtension = ".dgrp";

}  // namespace klonyx
