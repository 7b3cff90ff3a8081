// SPDX-License-Identifier: MIT
// Record strings: GetTagValue (and its copy-free twin) against a plain model of the tag rule, and
// paths surviving the way into a record, through a group file line and back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/string_list.h"
#include "search/records.h"
#include "search/size_buckets.h"

using namespace klonyx;

namespace {

// Position of the first occurrence of `part` in `text`, counted from 1; 0 when absent or empty.
long long Pos(const std::string& part, const std::string& text) {
  if (part.empty() || part.size() > text.size()) return 0;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (text.compare(at, part.size(), part) == 0) return static_cast<long long>(at) + 1;
  }
  return 0;
}

// `count` characters of `text` from position `start` (from 1), never past the end.
std::string Copy(const std::string& text, long long start, long long count) {
  std::string result;
  for (long long at = start; at < start + count && at <= static_cast<long long>(text.size());
       ++at) {
    result += text[static_cast<std::size_t>(at - 1)];
  }
  return result;
}

std::string ModelTagValue(const std::string& record, const std::string& tag) {
  const long long open = Pos(tag, record);
  if (open == 0) return "";
  const std::string closing = tag.substr(0, 1) + "/" + tag.substr(1);
  const long long start = open + static_cast<long long>(tag.size());
  const long long count = Pos(closing, record) - start;
  if (count < 1) return "";
  return Copy(record, start, count);
}

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckTagValue(const std::string& record, const std::string& tag) {
  const std::string expected = ModelTagValue(record, tag);
  Check(GetTagValue(record, tag) == expected);
  Check(TagValueView(record, tag) == expected);
}

void CheckPathRoundTrip(const std::string& path, std::uint64_t size, int group_id) {
  const std::string escaped = klonyx::EscapeRecordPath(path);
  Check(escaped.find_first_of("<>\r\n") == std::string::npos);
  Check(klonyx::DecodeRecordPath(escaped) == path);

  const std::string file_record = MakeFileRecord(path, size);
  Check(RecordPath(file_record) == path);
  Check(GetTagValue(file_record, "<r>") == std::to_string(size));
  Check(GetTagValue(file_record, "<id>").empty() && GetTagValue(file_record, "<i>").empty());

  const std::string source_record =
      MakeSourceRecord(std::to_string(group_id), file_record, std::to_string(size));
  Check(RecordPath(source_record) == path);
  Check(RecordGroupId(source_record) == group_id);
  Check(GetTagValue(source_record, "<i>") == std::to_string(size));

  // File names hold no NUL; any other path stays one line of a group file.
  if (path.find('\0') == std::string::npos) {
    klonyx::TStringList list;
    list.Add(file_record);
    list.Add(source_record);
    klonyx::TStringList loaded;
    loaded.SetText(list.Text());
    Check(loaded.Items() == list.Items());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static const char* const kTags[] = {"<n>", "<r>", "<id>", "<i>"};
  const std::uint8_t tag_choice = input.ConsumeIntegral<std::uint8_t>();
  const std::uint64_t file_size = input.ConsumeIntegral<std::uint64_t>();
  const int group_id = input.ConsumeIntegralInRange<int>(0, INT32_MAX);
  // Mostly the program's own tags; now and then any text, which GetTagValue accepts as well.
  const std::string tag =
      tag_choice < 240 ? kTags[tag_choice % 4] : input.ConsumeRandomLengthString(8);
  const std::string text = input.ConsumeRemainingBytesAsString();

  CheckTagValue(text, tag);
  CheckPathRoundTrip(text, file_size, group_id);
  // Any text decodes, however malformed its escapes: never longer, unchanged without a '%'.
  const std::string decoded = klonyx::DecodeRecordPath(text);
  Check(decoded.size() <= text.size());
  Check(text.find('%') != std::string::npos || decoded == text);
  return 0;
}
