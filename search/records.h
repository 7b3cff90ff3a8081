// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/group_file_extension.h"

namespace klonyx {

// Every file is described by one line of text whose fields stand between tags:
//   file record    <n>path</n><r>size</r>
//   source record  <id>group</id><n>path</n><r>size</r><i>duplicates</i>
// The path is kept escaped (EscapeRecordPath), so no file name can cut a record or a line short.
// The format is spelled here and in records.cpp only; elsewhere a record is built and read through
// the functions below.

// The tags that open a record's fields; each is closed by the same tag with '/' after its '<'.
inline constexpr std::string_view kPathTag = "<n>";
inline constexpr std::string_view kSizeTag = "<r>";
inline constexpr std::string_view kGroupIdTag = "<id>";
inline constexpr std::string_view kDuplicateCountTag = "<i>";

// Record strings delimit their fields with '<' and '>' and group files end lines with CR or LF, all
// of which a Linux file name may hold. Paths are therefore kept escaped in records: '%', '<', '>',
// CR and LF become %25, %3C, %3E, %0D and %0A; every other byte stays as it is.
std::string EscapeRecordPath(std::string_view path);
// Appends the escaped form of `path` to `out`.
void AppendEscapedRecordPath(std::string& out, std::string_view path);
// The inverse of EscapeRecordPath; any other '%' sequence is kept as it stands.
std::string DecodeRecordPath(std::string_view escaped);
// Appends the decoded form of `escaped` to `out`.
void AppendDecodedRecordPath(std::string& out, std::string_view escaped);

// The value between `tag` (such as "<n>") and its closing tag, both searched from the start of
// `record`; "" when the tag is missing or the closing tag does not follow the value's start.
std::string GetTagValue(std::string_view record, std::string_view tag);
// The same value without a copy, for the search's hot paths.
std::string_view TagValueView(std::string_view record, std::string_view tag);

// A file record for a file at `path` (raw bytes, escaped here) of `size` bytes.
std::string MakeFileRecord(std::string_view path, std::uint64_t size);
// A file record for a file named `name` (raw bytes) in a folder whose path is already escaped, of
// `size` bytes: what the scan lists, built in `record` so that its room is reused.
void MakeScannedRecord(std::string& record, std::string_view escaped_folder, std::string_view name,
                       std::uint64_t size);
// A file record from an already escaped path and a size text, as a record was read.
std::string JoinFileRecord(std::string_view escaped_path, std::string_view size_text);
// A source record: the group id, the source's file record as it stands, the duplicate count.
std::string MakeSourceRecord(std::string_view group_id, std::string_view file_record,
                             std::string_view duplicate_count);

// The size a record names, as the text it holds; "" when it has none.
std::string_view RecordSizeText(std::string_view record);
// The duplicate count of a source record, as the text it holds; "" when it has none.
std::string_view RecordDuplicateCount(std::string_view source_record);

// The file record (path and size, as text) within a source record.
std::string FileRecordOf(std::string_view source_record);
// The source record with its duplicate count replaced; id, path and size keep their text.
std::string WithDuplicateCount(std::string_view source_record, std::size_t count);

// The source record with its file record replaced by `file_record`; id and count keep their text.
std::string WithFileRecord(std::string_view source_record, std::string_view file_record);

// The file path a record names, decoded to the bytes the file system knows.
std::string RecordPath(std::string_view record);
// The name of the file a file record names, as the record keeps it (escaped): the part of its
// path after the last '/', without a copy; "" when the record does not start with its path.
std::string_view RecordNameView(std::string_view record);

// The group id of a source record. Throws klonyx::Exception when it is not a decimal integer.
int RecordGroupId(std::string_view source_record);

}  // namespace klonyx
