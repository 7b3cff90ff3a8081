// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <map>
#include <string>
#include <vector>

#include "search/compared_files.h"

namespace klonyx {

// The files a delete command left on disk, counted by reason, for the one message that tells the
// user after the command.
class KeptFiles {
 public:
  // Counts `outcome` when its file stayed on disk.
  void Add(const EraseOutcome& outcome);
  int Count() const { return count_; }
  // The message in Polish: how many files stayed and why; empty when none stayed.
  QString Message() const;

 private:
  // The kind, and with kRefused the system's reason.
  using Reason = std::pair<EraseOutcome::Kind, SystemReason>;
  std::map<Reason, int> by_reason_;
  std::vector<std::string> kept_aside_;                               // their names taken meanwhile
  std::vector<std::pair<std::string, SystemReason>> not_moved_back_;  // for another reason
  int count_ = 0;
};

// The message in Polish that names the files erases interrupted by a kill or a crash left under
// hidden names, which could not be put back; empty when there are none.
QString LeftHiddenMessage(const std::vector<std::string>& paths);

}  // namespace klonyx
