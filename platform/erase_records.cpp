// SPDX-License-Identifier: MIT
#include "erase_records.h"

#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace klonyx {

namespace {

constexpr std::string_view kHiddenPrefix = ".klonyx-erasing-";
constexpr std::string_view kRandomDigits = "0123456789abcdef";
constexpr std::size_t kRandomLength = 16;
constexpr std::string_view kRecordSuffix = ".erase-record";
// The first field of a record: a file of another format, or of a later one, is never acted on.
constexpr std::string_view kRecordFormat = "klonyx erase record 1";

bool AllOf(std::string_view text, std::string_view digits) {
  return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
  if (!AllOf(text, "0123456789")) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// A record's fields are separated by NUL bytes, which no path holds.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t end; (end = text.find('\0')) != std::string_view::npos;) {
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) fields.clear();  // cut short
  return fields;
}

enum class Settled { kYes, kTold, kRetry };

// Puts back the file of one record. kTold: it stays under the hidden name, added to
// `left_hidden`, and nothing later will change that; kRetry: the same, but the system refused the
// move, which may go through later.
Settled PutBack(const EraseRecord& record, std::vector<std::string>& left_hidden) {
  const std::string hidden_path = record.folder_path + record.hidden_name;
  FileKey opened;
  const UniqueFd folder = OpenFolder(record.folder_path, opened);
  if (!folder.valid() || !(opened == record.folder)) {
    // Moved, removed, or on a disk not mounted now: where the file was is all that is known.
    left_hidden.push_back(hidden_path);
    return Settled::kTold;
  }
  struct stat hidden {};
  if (!StatEntry(folder.get(), record.hidden_name, Follow::kNoLinks, hidden)) {
    if (errno == ENOENT) return Settled::kYes;  // erased, or put back already
    left_hidden.push_back(hidden_path);
    return Settled::kRetry;
  }
  // Not the file that was moved: never ours to touch.
  if (!(FileKey::Of(hidden) == record.file)) return Settled::kYes;
  struct stat named {};
  if (StatEntry(folder.get(), record.name, Follow::kNoLinks, named) &&
      FileKey::Of(named) == record.file) {
    // Both names lead to the file (a move back by a link, cut short): the hidden one goes.
    if (RemoveEntry(folder.get(), record.hidden_name)) return Settled::kYes;
  } else if (MoveEntryBack(folder.get(), record.hidden_name, record.name)) {
    return Settled::kYes;
  }
  left_hidden.push_back(hidden_path);
  return errno == EEXIST ? Settled::kTold : Settled::kRetry;
}

}  // namespace

std::string NewHiddenName() {
  std::array<unsigned char, kRandomLength / 2> random{};
  for (std::size_t got = 0; got < random.size();) {
    const ssize_t now = ::getrandom(random.data() + got, random.size() - got, 0);
    if (now > 0) {
      got += static_cast<std::size_t>(now);
    } else if (errno != EINTR) {
      // No random source at all: a counter at least never repeats within the process.
      static std::atomic<std::uint64_t> next{0};
      const std::uint64_t count = next++;
      for (std::size_t at = 0; at < random.size(); ++at)
        random[at] = static_cast<unsigned char>(count >> (8 * at));
      break;
    }
  }
  std::string name = std::string(kHiddenPrefix) + std::to_string(::getpid()) + "-";
  for (const unsigned char byte : random) {
    name += kRandomDigits[byte >> 4];
    name += kRandomDigits[byte & 0xF];
  }
  return name;
}

bool IsHiddenName(std::string_view name) {
  if (!name.starts_with(kHiddenPrefix)) return false;
  name.remove_prefix(kHiddenPrefix.size());
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && AllOf(name.substr(0, dash), "0123456789") &&
         name.size() - dash - 1 == kRandomLength && AllOf(name.substr(dash + 1), kRandomDigits);
}

std::string RecordText(const EraseRecord& record) {
  const std::string fields[] = {std::string(kRecordFormat),
                                std::to_string(record.folder.device),
                                std::to_string(record.folder.inode),
                                record.folder_path,
                                std::to_string(record.file.device),
                                std::to_string(record.file.inode),
                                record.hidden_name,
                                record.name};
  std::string text;
  for (const std::string& field : fields) text.append(field).push_back('\0');
  return text;
}

std::optional<EraseRecord> ParseRecord(std::string_view text) {
  const std::vector<std::string_view> fields = Fields(text);
  EraseRecord record;
  if (fields.size() != 8 || fields[0] != kRecordFormat ||
      !ParseNumber(fields[1], record.folder.device) ||
      !ParseNumber(fields[2], record.folder.inode) || !ParseNumber(fields[4], record.file.device) ||
      !ParseNumber(fields[5], record.file.inode) || !fields[3].ends_with('/') ||
      !IsHiddenName(fields[6]) || fields[7].empty() || fields[7].find('/') != std::string::npos ||
      fields[7] == "." || fields[7] == "..") {
    return std::nullopt;
  }
  record.folder_path = fields[3];
  record.hidden_name = fields[6];
  record.name = fields[7];
  return record;
}

bool IsRecordName(std::string_view name) {
  return name.ends_with(kRecordSuffix) &&
         AllOf(name.substr(0, name.size() - kRecordSuffix.size()), "0123456789");
}

bool WriteEraseRecord(int records, const EraseRecord& record, std::string& record_name) {
  static std::atomic<std::uint64_t> next{0};
  const std::string text = RecordText(record);
  for (;;) {
    record_name = std::to_string(next++) + std::string(kRecordSuffix);
    const UniqueFd file = CreateNewFileAt(records, record_name);
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (WriteAll(file.get(), text) && ::fsync(file.get()) == 0 && ::fsync(records) == 0) {
      return true;
    }
    const int error = errno;
    ::unlinkat(records, record_name.c_str(), 0);
    errno = error;
    return false;
  }
}

void ClearEraseRecord(int records, const std::string& record_name) {
  ::unlinkat(records, record_name.c_str(), 0);
}

bool PutBackErasedFiles(int records, std::vector<std::string>& left_hidden) {
  bool all_settled = true;
  for (const std::string& name : EntryNames(records)) {
    if (!IsRecordName(name)) continue;
    const UniqueFd file = OpenFileAt(records, name, Access::kRead);
    std::string text;
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !ReadAll(file.get(), text)) {
      all_settled = false;
      continue;
    }
    // A file that cannot go back is told of once, where it stays, and its record goes: its name
    // taken, or its folder gone (removed, or on a disk not mounted now), it would be told of at
    // every search for good. Only a folder that exists and refused the move keeps its record, to
    // be tried again.
    const std::optional<EraseRecord> record = ParseRecord(text);
    if (!record || PutBack(*record, left_hidden) != Settled::kRetry) {
      ClearEraseRecord(records, name);
    } else {
      all_settled = false;
    }
  }
  return all_settled;
}

std::vector<std::string> PutBackInterruptedErases(int instances, int own) {
  std::vector<std::string> left_hidden;
  if (own >= 0) PutBackErasedFiles(own, left_hidden);
  if (instances < 0) return left_hidden;
  for (const std::string& name : EntryNames(instances)) {
    const UniqueFd folder = OpenFolderAt(instances, name, Follow::kNoLinks);
    // A running instance holds its folder's lock, this one too (through another descriptor).
    if (!folder.valid() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
    PutBackErasedFiles(folder.get(), left_hidden);
  }
  return left_hidden;
}

}  // namespace klonyx
