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

// How long the calling thread waits for a save before it passes a hold point.
constexpr std::chrono::milliseconds kPatience{5};

}  // namespace

void GroupOutput::Emit(std::string_view source_file_record) {
  const int id = next_id_++;
  std::string source_record =
      MakeSourceRecord(std::to_string(id), source_file_record, std::to_string(group_list_.Count()));
  GroupFileWriter::Group group{id, std::move(source_record), std::move(group_list_.Items()), {}};
  group_list_.Clear();
  // While as much waits as may, the oldest saves are waited for and their sources handed on.
  while (!writer_.Save(std::move(group))) {
    HandOnSaved();
    if (!writer_.WaitForNext(kPatience)) host_.WaitIfHeld();
  }
  HandOnSaved();
}

void GroupOutput::Finish() {
  for (HandOnSaved(); writer_.Unsaved().groups > 0; HandOnSaved()) {
    if (!writer_.WaitForNext(kPatience)) host_.WaitIfHeld();
  }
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
