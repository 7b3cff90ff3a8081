// SPDX-License-Identifier: MIT
#include "group_output.h"

#include "search/group_files.h"
#include "search/records.h"

namespace klonyx {

void GroupOutput::Remember(std::string_view file_record, const klonyx::FileIdentity& identity,
                           const klonyx::FileKey& folder) {
  compared_.Remember(RecordPath(file_record), identity, folder, next_id_);
}

void GroupOutput::Emit(std::string_view source_file_record) {
  const int id = next_id_++;
  host_.AppendSource(MakeSourceRecord(std::to_string(id), source_file_record,
                                      std::to_string(group_list_.Count())));
  group_list_.SaveToFile(GroupFileName(program_folder_, id));
}

}  // namespace klonyx
