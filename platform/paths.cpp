// SPDX-License-Identifier: MIT
#include "paths.h"

#include <vector>

namespace klonyx {
namespace {

// Cuts '/'-separated paths into folder, name and extension, relates one folder to another, and
// escapes paths for records. It works on the text alone: the file system is not asked, and "." or
// ".." counts as a name like any other. Escaping and decoding read the same table, kEscapes, which
// keeps them inverse to each other.
std::vector<std::string_view> FolderNames(std::string_view folder) {
  std::vector<std::string_view> names;
  size_t pos = 0;
  while (pos < folder.size()) {
    size_t end = folder.find('/', pos);
    if (end == std::string_view::npos) end = folder.size();
    // Two slashes in a row give end == pos, and no empty name is stored: "/a//b/" yields "a" and
    // "b".
    if (end > pos) names.push_back(folder.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

struct Escape {
  char byte;
  std::string_view code;
};
// DecodeRecordPath compares and skips three bytes at a time, so each code must be exactly three
// long. '%' has to be escaped too: otherwise a file really named "%3C" would decode to "<".
constexpr Escape kEscapes[] = {
    {'%', "%25"}, {'<', "%3C"}, {'>', "%3E"}, {'\r', "%0D"}, {'\n', "%0A"}};
// The bytes of kEscapes, for a quick look whether a path needs escaping at all.
constexpr std::string_view kEscapedBytes = "%<>\r\n";
// A byte missing from kEscapedBytes would let a path that holds no other listed byte through
// unescaped.
static_assert(
    [] {
      for (const auto& escape : kEscapes) {
        if (kEscapedBytes.find(escape.byte) == std::string_view::npos) return false;
      }
      return kEscapedBytes.size() == std::size(kEscapes);
    }(),
    "kEscapedBytes lists exactly the bytes of kEscapes");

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
  // A dot before the last slash belongs to a folder: "/a.d/file" has no extension. A leading dot
  // of the name counts, so "/a/.rc" gives ".rc".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string ExtractFileExt(std::string_view path) {
  return std::string(ExtractFileExtView(path));
}

std::string ExtractRelativePath(std::string_view base, std::string_view target) {
  if (base.empty() || target.empty() || base.front() != '/' || target.front() != '/') {
    return std::string(target);
  }
  const auto base_names = FolderNames(base);
  const auto target_names = FolderNames(target);
  size_t common = 0;
  // From "/a/b/c/" to "/a/d/" one name is common; two are left in the base and one in the target,
  // giving "../../d/". Equal folders give "".
  while (common < base_names.size() && common < target_names.size() &&
         base_names[common] == target_names[common]) {
    ++common;
  }
  std::string relative;
  for (size_t i = common; i < base_names.size(); ++i) relative += "../";
  for (size_t i = common; i < target_names.size(); ++i) {
    relative += target_names[i];
    relative += '/';
  }
  return relative;
}

void AppendEscapedRecordPath(std::string& out, std::string_view path) {
  // Names almost never hold a byte that needs escaping: one pass looks, and only such a path is
  // escaped byte by byte.
  if (path.find_first_of(kEscapedBytes) == std::string_view::npos) {
    out.append(path);
    return;
  }
  for (const char byte : path) {
    std::string_view code;
    for (const auto& escape : kEscapes) {
      if (escape.byte == byte) code = escape.code;
    }
    if (code.empty()) {
      out += byte;
    } else {
      out += code;
    }
  }
}

std::string EscapeRecordPath(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  AppendEscapedRecordPath(escaped, path);
  return escaped;
}

std::string DecodeRecordPath(std::string_view escaped) {
  if (escaped.find('%') == std::string_view::npos) return std::string(escaped);
  std::string path;
  path.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    bool decoded = false;
    if (escaped[i] == '%') {
      for (const auto& escape : kEscapes) {
        // Near the end substr returns fewer than three bytes, so a cut-off "%3" matches nothing
        // and is copied. Decoded bytes are not looked at again: "%253C" becomes "%3C", not "<".
        if (escaped.substr(i, 3) == escape.code) {
          path += escape.byte;
          i += 2;
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) path += escaped[i];
  }
  return path;
}

}  // namespace klonyx
