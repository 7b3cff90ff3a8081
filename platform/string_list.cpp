// SPDX-License-Identifier: MIT
#include "string_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "error.h"
#include "file_system.h"
#include "held_folders.h"

namespace klonyx {

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
}

std::string_view TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string_view item) {
  CheckIndex(index);
  items_.replace(static_cast<size_t>(index), item);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(static_cast<size_t>(index), static_cast<size_t>(index) + 1);
}

void TStringList::Reverse() {
  items_.reverse();
}

std::vector<std::string> SplitLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    // CR LF is one line end; LF CR is two, with an empty line between them.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

void TStringList::SetText(std::string_view text) {
  const std::vector<std::string> lines = SplitLines(text);
  items_ = Storage(lines.begin(), lines.end());
}

std::string TStringList::Text() const {
  size_t length = 0;
  for (const auto& item : items_) length += item.size() + 2;
  std::string text;
  text.reserve(length);
  for (const auto& item : items_) {
    text += item;
    text += "\r\n";
  }
  return text;
}

namespace {

// Opens a group file without following a link and without blocking on a pipe; only a regular file
// is accepted, so a planted link or pipe can neither redirect nor stall the program.
UniqueFd OpenRegularFile(const EntryName& at, const std::string& file_name, Access access,
                         const char* failure) {
  UniqueFd file = OpenFileAt(at.folder, at.name, access);
  if (!file.valid()) throw Exception(FileErrorMessage(failure, file_name, errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw Exception(FileErrorMessage(failure, file_name, errno));
  if (!S_ISREG(info.st_mode)) {
    throw Exception(FileErrorMessage(failure, file_name, S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  }
  return file;
}

}  // namespace

void TStringList::SaveToFile(const std::string& file_name) const {
  // Most saves make a new file. Made by this very call, it is regular and empty: it needs no status
  // call, and no truncation, which would make some file systems flush it at close.
  const EntryName at = Anchored(file_name);
  UniqueFd file = CreateNewFileAt(at.folder, at.name);
  const bool made = file.valid();
  if (!made && errno != EEXIST) {
    throw Exception(FileErrorMessage("Cannot create file", file_name, errno));
  }
  if (!made) file = OpenRegularFile(at, file_name, Access::kWrite, "Cannot create file");
  // Truncate only once the lock is held, so a file held by someone else is never emptied; and only
  // a file that holds data.
  struct stat info {};
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
      (!made && (::fstat(file.get(), &info) != 0 ||
                 (info.st_size > 0 && ::ftruncate(file.get(), 0) != 0)))) {
    throw Exception(FileErrorMessage("Cannot create file", file_name, errno));
  }
  const std::string text = Text();
  if (!WriteAll(file.get(), text)) throw Exception("Stream write error");
}

void TStringList::LoadFromFile(const std::string& file_name) {
  UniqueFd file =
      OpenRegularFile(Anchored(file_name), file_name, Access::kRead, "Cannot open file");
  // Others may read while we do, but nobody may write.
  if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
    throw Exception(FileErrorMessage("Cannot open file", file_name, errno));
  }
  std::string text;
  if (!ReadAll(file.get(), text))
    throw Exception(FileErrorMessage("Cannot open file", file_name, errno));
  SetText(text);
}

}  // namespace klonyx
