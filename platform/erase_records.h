// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace klonyx {

// An erase moves the user's file to a hidden name of ours in its own folder before it compares
// and removes it. So that no kill, crash or failed move back leaves the file under our name for
// good, the erase first writes down where it is going, in a record file of the instance folder;
// whoever finds a record of an instance that is gone puts the file back.
struct EraseRecord {
  FileKey folder;           // the folder both names are in
  std::string folder_path;  // the folder as the user knows it, ending in '/'
  FileKey file;             // the entry moved (a link's own identity when it is one)
  std::string hidden_name;  // ours, see NewHiddenName
  std::string name;         // the user's
};

// A fresh hidden name: ".klonyx-erasing-<process id>-<16 hex digits from getrandom>". The random
// part means no other program can aim a file or a link at the name ahead of the move.
std::string NewHiddenName();
// Whether `name` has the form of NewHiddenName: the scan never takes such a file for a user's.
bool IsHiddenName(std::string_view name);

// The text of a record file and its reading; nothing when `text` is not a whole record.
std::string RecordText(const EraseRecord& record);
std::optional<EraseRecord> ParseRecord(std::string_view text);
// Whether `name` is the name of a record file ("<n>.erase-record").
bool IsRecordName(std::string_view name);

// Writes `record` as a new record file of the open folder `records`, flushed to the disk with the
// folder's entry before it returns, so it is there whenever the move it announces is. Its name
// goes into `record_name`. False with errno set.
bool WriteEraseRecord(int records, const EraseRecord& record, std::string& record_name);
// Removes a record whose erase is done, or whose file is back under its name.
void ClearEraseRecord(int records, const std::string& record_name);

// Settles every record of the open folder `records`, whose instance is no longer erasing: a file
// still under the hidden name goes back under its name, never replacing a file that now holds that
// name. A record is removed once its hidden name no longer holds its file; a file that cannot go
// back (its name taken, its folder gone or not writable) keeps its record, and its path under the
// hidden name is added to `left_hidden`. A record that is not whole is removed: its move was never
// made. True when no record is left.
bool PutBackErasedFiles(int records, std::vector<std::string>& left_hidden);

// PutBackErasedFiles for `own` (this instance's folder, between its erases) and for every folder
// of `instances` (the folder holding every instance's folder) whose lock nobody holds: instances
// that were killed or crashed. Returns the paths of the files left under hidden names.
std::vector<std::string> PutBackInterruptedErases(int instances, int own);

}  // namespace klonyx
