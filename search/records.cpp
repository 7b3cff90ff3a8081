// SPDX-License-Identifier: MIT
#include "records.h"

#include <charconv>

#include "platform/error.h"
#include "platform/paths.h"

namespace klonyx {

// The result points into `record`, so it must not outlive the record's text. GetTagValue is the
// copying form.
std::string_view TagValueView(std::string_view record, std::string_view tag) {
  const size_t open = record.find(tag);
  // An empty tag has to leave here: find would report it at 0, and the substr(1) below would
  // throw.
  if (tag.empty() || open == std::string_view::npos) return {};
  std::string closing;
  closing.reserve(tag.size() + 1);
  closing.append(tag.substr(0, 1)).append("/").append(tag.substr(1));
  // The closing tag is searched from the record's start: one standing before the value, or none
  // at all, leaves the value empty.
  const size_t close = record.find(closing);
  const size_t start = open + tag.size();
  // Equal positions mean an empty value. For a record that opens with the n tag and the path "a",
  // open is 0, start 3 and close 4, which gives one byte.
  if (close == std::string_view::npos || close <= start) return {};
  return record.substr(start, close - start);
}

std::string GetTagValue(std::string_view record, std::string_view tag) {
  return std::string(TagValueView(record, tag));
}

std::string JoinFileRecord(std::string_view escaped_path, std::string_view size_text) {
  std::string record;
  // 14 is the length of the four tags: 3 + 4 + 3 + 4.
  record.reserve(escaped_path.size() + size_text.size() + 14);
  record.append("<n>").append(escaped_path).append("</n><r>").append(size_text).append("</r>");
  return record;
}

// `escaped_folder` and `name` must not point into `record`, which is cleared before they are
// copied.
void MakeScannedRecord(std::string& record, std::string_view escaped_folder,
                       std::string_view name, std::uint64_t size) {
  // The largest 64-bit size has 20 digits, so to_chars cannot run out of room and its error needs
  // no check.
  char digits[24];
  const auto size_end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  record.clear();
  record.reserve(escaped_folder.size() + name.size() * 3 + 14 +
                 static_cast<std::size_t>(size_end - digits));
  record.append("<n>").append(escaped_folder);
  klonyx::AppendEscapedRecordPath(record, name);
  record.append("</n><r>").append(digits, size_end).append("</r>");
}

std::string MakeFileRecord(std::string_view path, std::uint64_t size) {
  return JoinFileRecord(klonyx::EscapeRecordPath(path), std::to_string(size));
}

std::string MakeSourceRecord(std::string_view group_id, std::string_view file_record,
                             std::string_view duplicate_count) {
  std::string record;
  // 16 is the length of the id tags, 4 + 5, and of the count's tags, 3 + 4.
  record.reserve(group_id.size() + file_record.size() + duplicate_count.size() + 16);
  record.append("<id>").append(group_id).append("</id>").append(file_record);
  record.append("<i>").append(duplicate_count).append("</i>");
  return record;
}

// Drops the id and the count by rebuilding the record from its two fields. The path is still
// escaped and goes through as it is; escaping it again would change it. A missing field becomes an
// empty one.
std::string FileRecordOf(std::string_view source_record) {
  return JoinFileRecord(GetTagValue(source_record, "<n>"), GetTagValue(source_record, "<r>"));
}

std::string WithDuplicateCount(std::string_view source_record, std::size_t count) {
  return MakeSourceRecord(GetTagValue(source_record, "<id>"), FileRecordOf(source_record),
                          std::to_string(count));
}

std::string RecordPath(std::string_view record) {
  return klonyx::DecodeRecordPath(TagValueView(record, "<n>"));
}

int RecordGroupId(std::string_view source_record) {
  const std::string text = GetTagValue(source_record, "<id>");
  int id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first byte that is no digit: "12a" would pass as 12 but for the check
  // of `end`. A number too large for int is caught through `error`; a leading minus is accepted.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw klonyx::Exception("'" + text + "' is not a valid integer value");
  }
  return id;
}

}  // namespace klonyx
