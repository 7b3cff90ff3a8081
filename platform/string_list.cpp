// SPDX-License-Identifier: MIT
#include "string_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error.h"
#include "file_system.h"

namespace klonyx {
namespace {

std::string FileMessage(const char* what, const std::string& file_name, int error) {
  return std::string(what) + " \"" + file_name + "\". " + std::strerror(error);
}

}  // namespace

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string item) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = std::move(item);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Reverse() {
  std::reverse(items_.begin(), items_.end());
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
  items_ = SplitLines(text);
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

void TStringList::SaveToFile(const std::string& file_name) const {
  // Truncate only once the lock is held, so a file held by someone else is never emptied.
  UniqueFd file(::open(file_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!file.valid()) throw Exception(FileMessage("Cannot create file", file_name, errno));
  struct stat info {};
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file.get(), &info) != 0 ||
      (S_ISREG(info.st_mode) && ::ftruncate(file.get(), 0) != 0)) {
    throw Exception(FileMessage("Cannot create file", file_name, errno));
  }
  const std::string text = Text();
  if (!WriteAll(file.get(), text)) throw Exception("Stream write error");
}

void TStringList::LoadFromFile(const std::string& file_name) {
  UniqueFd file(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) throw Exception(FileMessage("Cannot open file", file_name, errno));
  // Others may read while we do, but nobody may write.
  if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
    throw Exception(FileMessage("Cannot open file", file_name, errno));
  }
  std::string text;
  if (!ReadAll(file.get(), text))
    throw Exception(FileMessage("Cannot open file", file_name, errno));
  SetText(text);
}

}  // namespace klonyx
