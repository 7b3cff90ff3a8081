// SPDX-License-Identifier: MIT
#include "paths.h"

#include <vector>

namespace klonyx {
namespace {

// The names are views into `folder`, so its bytes must outlive the result. Empty names are
// skipped: "/a//b/" gives "a" and "b".
std::vector<std::string_view> FolderNames(std::string_view folder) {
  std::vector<std::string_view> names;
  size_t pos = 0;
  while (pos < folder.size()) {
    size_t end = folder.find('/', pos);
    // A last name without a closing '/' runs to the end of the text; `pos` then passes the size
    // and the loop stops.
    if (end == std::string_view::npos) end = folder.size();
    if (end > pos) names.push_back(folder.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

}  // namespace

std::string ExtractFilePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view ExtractFileExtView(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A last dot before the last '/' belongs to a folder's name: in "/a.b/c" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string ExtractRelativePath(std::string_view base, std::string_view target) {
  if (base.empty() || target.empty() || base.front() != '/' || target.front() != '/') {
    return std::string(target);
  }
  const auto base_names = FolderNames(base);
  const auto target_names = FolderNames(target);
  size_t common = 0;
  while (common < base_names.size() && common < target_names.size() &&
         base_names[common] == target_names[common]) {
    ++common;
  }
  std::string relative;
  // From "/a/b/" to "/a/c/d/" one name is common, giving "../c/d/"; equal folders give an empty
  // text. "." and ".." count as ordinary names.
  for (size_t i = common; i < base_names.size(); ++i) relative += "../";
  for (size_t i = common; i < target_names.size(); ++i) {
    relative += target_names[i];
    relative += '/';
  }
  return relative;
}

}  // namespace klonyx
