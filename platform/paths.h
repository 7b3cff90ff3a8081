// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace klonyx {

// Everything up to and including the last '/', or "" when there is none.
std::string ExtractFilePath(std::string_view path);
// What follows the last '/'.
std::string ExtractFileName(std::string_view path);
// From the last '.' of the file name, dot included; "" when the name has no dot.
std::string_view ExtractFileExtView(std::string_view path);

// The folder `target` (ending in '/') relative to the folder `base` (ending in '/'): "../" for each
// name of `base` left over after their common leading names, then each left-over name of `target`
// followed by '/'. Names compare exactly, as Linux file systems tell "Data" from "data". When
// either is not an absolute path, `target` comes back unchanged.
std::string ExtractRelativePath(std::string_view base, std::string_view target);

}  // namespace klonyx
