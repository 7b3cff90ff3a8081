// SPDX-License-Identifier: MIT
#include "group_output.h"

#include <chrono>

#include "search/records.h"

namespace klonyx {

void GroupOutput::Remember(std::string_view file_record, const klonyx::FileIdentity& identity,
                           const klonyx::FileKey& folder, int group) {
  compared_.Remember(RecordPath(file_record), identity, folder, group);
}

namespace {

// Groups handed over and not yet saved, and their duplicates, at most: enough to keep the writer
// busy while the comparison goes on, few enough that their records hold little memory. A bucket
// of large groups hands them over all at once, so their duplicates are counted too: 256 groups of
// a thousand files each would hold some 20 MB of records.
constexpr GroupFileWriter::Backlog kMostUnsaved{256, 8192};

// How long the calling thread waits for a save before it passes a hold point.
constexpr std::chrono::milliseconds kPatience{5};

}  // namespace

void GroupOutput::Emit(std::string_view source_file_record) {
  const int id = next_id_++;
  std::string source_record =
      MakeSourceRecord(std::to_string(id), source_file_record, std::to_string(group_list_.Count()));
  writer_.Save({id, std::move(source_record), std::move(group_list_.Items()), {}});
  group_list_.Clear();
  for (GroupFileWriter::Backlog unsaved = writer_.Unsaved();
       unsaved.groups >= kMostUnsaved.groups || unsaved.duplicates >= kMostUnsaved.duplicates;
       unsaved = writer_.Unsaved()) {
    // Waiting for half of them lets the writer save a run of files undisturbed.
    writer_.WaitForSaves(kPatience, {kMostUnsaved.groups / 2, kMostUnsaved.duplicates / 2});
    host_.WaitIfHeld();
  }
  HandOnSaved();
}

void GroupOutput::Finish() {
  while (!writer_.WaitForSaves(kPatience)) {
    host_.WaitIfHeld();
    HandOnSaved();
  }
  HandOnSaved();
}

void GroupOutput::HandOnSaved() {
  writer_.TakeEnded(saved_);
  while (!saved_.empty()) {
    GroupFileWriter::Group group = std::move(saved_.front());
    saved_.pop_front();
    group_list_.Items() = std::move(group.duplicates);
    host_.AppendSource(group.source_record);
    if (group.failure) std::rethrow_exception(group.failure);
  }
}

}  // namespace klonyx
