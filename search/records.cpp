// SPDX-License-Identifier: MIT
#include "records.h"

#include <charconv>

#include "platform/error.h"

namespace klonyx {

namespace {

// The closing tags of the fields.
constexpr std::string_view kPathEnd = "</n>";
constexpr std::string_view kSizeEnd = "</r>";
constexpr std::string_view kGroupIdEnd = "</id>";
constexpr std::string_view kDuplicateCountEnd = "</i>";

struct Escape {
  char byte;
  std::string_view code;
};
// '%' is in the table too, so decoding stays unambiguous: a file really named "%3C" is kept as
// "%253C" and comes back as "%3C", not as "<".
constexpr Escape kEscapes[] = {
    {'%', "%25"}, {'<', "%3C"}, {'>', "%3E"}, {'\r', "%0D"}, {'\n', "%0A"}};
// The bytes of kEscapes, for a quick look whether a path needs escaping at all.
constexpr std::string_view kEscapedBytes = "%<>\r\n";
static_assert(
    [] {
      for (const auto& escape : kEscapes) {
        if (kEscapedBytes.find(escape.byte) == std::string_view::npos) return false;
      }
      return kEscapedBytes.size() == std::size(kEscapes);
    }(),
    "kEscapedBytes lists exactly the bytes of kEscapes");
// A name and its extension are found in an escaped path by its '/' and '.' as in the raw one.
static_assert(
    [] {
      for (const auto& escape : kEscapes) {
        if (escape.byte == '.' || escape.byte == '/') return false;
        if (escape.code.find_first_of("./") != std::string_view::npos) return false;
      }
      return true;
    }(),
    "no escape replaces or holds a '.' or a '/'");

}  // namespace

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
    // No code in the table is empty, so an empty one here means that the byte matched no entry and
    // goes out unchanged.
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

void AppendDecodedRecordPath(std::string& out, std::string_view escaped) {
  if (escaped.find('%') == std::string_view::npos) {
    out.append(escaped);
    return;
  }
  for (size_t i = 0; i < escaped.size(); ++i) {
    bool decoded = false;
    if (escaped[i] == '%') {
      for (const auto& escape : kEscapes) {
        // Near the end of the text substr returns fewer than three bytes, which match no code, so
        // a cut-off "%2" is kept. The match is exact, so "%3c" in lower case is kept as well.
        if (escaped.substr(i, 3) == escape.code) {
          out += escape.byte;
          // Skips the two digits; the loop's own step passes the '%'. Decoded bytes are not looked
          // at again, so "%253C" yields "%3C" and stops there.
          i += 2;
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += escaped[i];
  }
}

std::string DecodeRecordPath(std::string_view escaped) {
  std::string path;
  path.reserve(escaped.size());
  AppendDecodedRecordPath(path, escaped);
  return path;
}

std::string_view TagValueView(std::string_view record, std::string_view tag) {
  const size_t open = record.find(tag);
  // An empty tag is found at 0 by find, so it is tested for itself; the substr(1) below would
  // throw on it.
  if (tag.empty() || open == std::string_view::npos) return {};
  std::string closing;
  closing.reserve(tag.size() + 1);
  // Puts a '/' after the tag's first byte: "<r>" gives "</r>".
  closing.append(tag.substr(0, 1)).append("/").append(tag.substr(1));
  // The closing tag is searched from the record's start: one standing before the value, or none
  // at all, leaves the value empty.
  const size_t close = record.find(closing);
  const size_t start = open + tag.size();
  // In "<n>a</n><r>5</r>" the tag "<r>" opens at 8, its value starts at 11 and the closing tag
  // stands at 12, so one byte, "5", is returned. A closing tag before the start would make the
  // unsigned difference wrap round to a huge length.
  if (close == std::string_view::npos || close <= start) return {};
  return record.substr(start, close - start);
}

std::string GetTagValue(std::string_view record, std::string_view tag) {
  // Copies the value, so unlike the view it stays valid after the record changes or goes away.
  return std::string(TagValueView(record, tag));
}

std::string JoinFileRecord(std::string_view escaped_path, std::string_view size_text) {
  std::string record;
  // The four tags take 3 + 4 + 3 + 4 = 14 bytes.
  record.reserve(escaped_path.size() + size_text.size() + 14);
  record.append(kPathTag).append(escaped_path).append(kPathEnd);
  record.append(kSizeTag).append(size_text).append(kSizeEnd);
  return record;
}

void MakeScannedRecord(std::string& record, std::string_view escaped_folder, std::string_view name,
                       std::uint64_t size) {
  // The largest 64-bit size has 20 digits, so the conversion cannot run out of room. It writes no
  // terminating zero; the digits end at size_end.
  char digits[24];
  const auto size_end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  record.clear();
  // An escaped byte takes three, so three times the name's length is the most it can need. The
  // folder is escaped already and is counted as it stands.
  record.reserve(escaped_folder.size() + name.size() * 3 + 14 +
                 static_cast<std::size_t>(size_end - digits));
  record.append(kPathTag).append(escaped_folder);
  AppendEscapedRecordPath(record, name);
  record.append(kPathEnd).append(kSizeTag).append(digits, size_end).append(kSizeEnd);
}

std::string MakeFileRecord(std::string_view path, std::uint64_t size) {
  return JoinFileRecord(EscapeRecordPath(path), std::to_string(size));
}

std::string MakeSourceRecord(std::string_view group_id, std::string_view file_record,
                             std::string_view duplicate_count) {
  std::string record;
  // The id and count tags add 4 + 5 + 3 + 4 = 16 bytes; the file record brings its own tags.
  record.reserve(group_id.size() + file_record.size() + duplicate_count.size() + 16);
  record.append(kGroupIdTag).append(group_id).append(kGroupIdEnd).append(file_record);
  record.append(kDuplicateCountTag).append(duplicate_count).append(kDuplicateCountEnd);
  return record;
}

std::string_view RecordSizeText(std::string_view record) {
  return TagValueView(record, kSizeTag);
}

std::string_view RecordDuplicateCount(std::string_view source_record) {
  return TagValueView(source_record, kDuplicateCountTag);
}

std::string FileRecordOf(std::string_view source_record) {
  // The path is passed on in its escaped form. Going through MakeFileRecord would escape it a
  // second time and turn "%25" into "%2525".
  return JoinFileRecord(TagValueView(source_record, kPathTag), RecordSizeText(source_record));
}

std::string WithDuplicateCount(std::string_view source_record, std::size_t count) {
  // With a count of 2, "<id>3</id><n>/a</n><r>5</r><i>1</i>" becomes
  // "<id>3</id><n>/a</n><r>5</r><i>2</i>".
  return MakeSourceRecord(TagValueView(source_record, kGroupIdTag), FileRecordOf(source_record),
                          std::to_string(count));
}

std::string WithFileRecord(std::string_view source_record, std::string_view file_record) {
  return MakeSourceRecord(TagValueView(source_record, kGroupIdTag), file_record,
                          RecordDuplicateCount(source_record));
}

std::string_view RecordNameView(std::string_view record) {
  if (!record.starts_with(kPathTag)) return {};
  // An escaped path holds no '<': the first one after the path tag closes it.
  std::string_view path = record.substr(kPathTag.size());
  const size_t end = path.find('<');
  if (end == std::string_view::npos) return {};
  path = path.substr(0, end);
  // Without a '/' rfind gives npos, and adding 1 wraps it to 0, so the whole path is the name.
  // "/a/b.txt" gives "b.txt", and a path ending in '/' gives "".
  return path.substr(path.rfind('/') + 1);
}

std::string RecordPath(std::string_view record) {
  return DecodeRecordPath(TagValueView(record, kPathTag));
}

int RecordGroupId(std::string_view source_record) {
  const std::string text = GetTagValue(source_record, kGroupIdTag);
  int id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be consumed, so "12a" is refused, as are a leading space or '+' and a
  // number too large for int. A leading '-' is accepted.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw klonyx::Exception("'" + text + "' is not a valid integer value");
  }
  return id;
}

}  // namespace klonyx
