// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/string_list.h"
#include "search/compared_files.h"
#include "search/group_file_writer.h"
#include "search/search_host.h"

namespace klonyx {

// Where a comparison pass delivers its groups, one at a time in the order of their sources: the
// source record goes to the host's source list, the duplicates' records to the group's file.
class GroupOutput {
 public:
  GroupOutput(SearchHost& host, std::string program_folder, klonyx::TStringList& group_list,
              ComparedFiles& compared)
      : host_(host),
        group_list_(group_list),
        compared_(compared),
        writer_(std::move(program_folder)) {}

  // The list a pass fills with the duplicates' file records before it calls Emit.
  klonyx::TStringList& Duplicates() { return group_list_; }

  // Notes the identity a file had when its content was read, the folder it was listed in, and its
  // group: any number the files of one group share and no other group's files have.
  void Remember(std::string_view file_record, const klonyx::FileIdentity& identity,
                const klonyx::FileKey& folder, int group);

  // Gives the group whose duplicates stand in Duplicates() the next id and hands its file over to
  // be saved. Its source record goes to the host once the file is saved, or once its save failed,
  // in the order of the ids; then the failed save's klonyx::Exception is thrown, with the group's
  // duplicates back in Duplicates() and no later group's source in the host's list.
  void Emit(std::string_view source_file_record);
  // Waits for the group files still being saved, passing hold points, and hands their sources on.
  void Finish();

 private:
  // Hands the sources of the groups whose saves have ended on to the host.
  void HandOnSaved();

  SearchHost& host_;
  klonyx::TStringList& group_list_;
  ComparedFiles& compared_;
  GroupFileWriter writer_;
  std::deque<GroupFileWriter::Group> saved_;
  int next_id_ = 0;
};

}  // namespace klonyx
