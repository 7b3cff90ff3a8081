// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/string_list.h"
#include "search/compared_files.h"
#include "search/search_host.h"

namespace klonyx {

// Where a comparison pass delivers its groups, one at a time in the order of their sources: the
// source record goes to the host's source list, the duplicates' records to the group's file.
class GroupOutput {
 public:
  GroupOutput(SearchHost& host, std::string program_folder, klonyx::TStringList& group_list,
              ComparedFiles& compared)
      : host_(host),
        program_folder_(std::move(program_folder)),
        group_list_(group_list),
        compared_(compared) {}

  // The list a pass fills with the duplicates' file records before it calls Emit.
  klonyx::TStringList& Duplicates() { return group_list_; }

  // Notes the identity a file of the coming group had when its content was read, the folder it
  // was listed in, and the group.
  void Remember(std::string_view file_record, const klonyx::FileIdentity& identity,
                const klonyx::FileKey& folder);

  // Gives the group whose duplicates stand in Duplicates() the next id, appends its source record
  // to the host, then saves the group file. The source record is appended first so that it stays
  // in the list when the save throws klonyx::Exception.
  void Emit(std::string_view source_file_record);

  int GroupCount() const { return next_id_; }

 private:
  SearchHost& host_;
  std::string program_folder_;
  klonyx::TStringList& group_list_;
  ComparedFiles& compared_;
  int next_id_ = 0;
};

}  // namespace klonyx
