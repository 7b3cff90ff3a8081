// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace klonyx {

// Removes the entry `name` of the folder `folder` only while it is a regular file holding exactly
// `text`: a file this program saved and takes back. The content is checked through a descriptor of
// the file and the name is removed through the same descriptor of the folder, once it was seen to
// name that file still. False when it is anything else, or could not be removed; it stays then.
bool RemoveSavedFile(const std::string& folder, const std::string& name, std::string_view text);

}  // namespace klonyx
