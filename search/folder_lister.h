// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/executor.h"
#include "platform/file_system.h"

namespace klonyx {

// The entries of one folder, links followed: every folder and regular file, in name order
// (name_order.h), not in the order the file system returned them; folders of kernel interfaces are
// left out.
struct FolderListing {
  struct Entry {
    std::size_t name_start;
    std::size_t name_length;
    bool is_folder;
    klonyx::FileKey id;
    std::uint64_t size;
  };
  bool listed = false;     // false: the folder could not be listed
  klonyx::FileKey folder;  // the folder as it was listed
  std::string names;       // the entries' names, back to back
  std::vector<Entry> entries;

  std::string_view Name(const Entry& entry) const {
    return std::string_view(names).substr(entry.name_start, entry.name_length);
  }
};

// Lists folders ahead of a scan, as tasks on the executor. Listing a folder is mostly one status
// call per entry; the scan tells which folders it will enter next and takes each listing when it
// gets there, while tasks list the others, a folder each. The folders asked for last are listed
// first, as a scan that goes depth first takes them.
class FolderLister {
 public:
  // `workers`: the tasks that list at once, at most; 0 lists every folder on the calling thread
  // when it is taken. Tasks start once the scan has asked for a dozen or so folders, a small tree
  // being listed by the scan alone. `descend`: tasks also ask for the subfolders of each folder
  // they list, so that they keep ahead of a scan through many small folders instead of waiting at
  // each level for it to ask; each folder's subfolders are asked for once, so a link back to an
  // enclosing folder leads them nowhere.
  FolderLister(std::size_t workers, bool descend = false);
  ~FolderLister();
  FolderLister(const FolderLister&) = delete;
  FolderLister& operator=(const FolderLister&) = delete;

  // `folders` will be taken in this order, before any folder asked for earlier.
  void Ask(const std::vector<std::string>& folders);
  // `folder` (a path ending in '/') will not be taken, nor anything under it.
  void Forget(const std::string& folder);
  // The listing of `folder`: the one listed ahead, or listed now when no task has begun it.
  FolderListing Take(const std::string& folder);

 private:
  enum class State { kAsked, kListing, kListed };
  struct Job {
    State state = State::kAsked;
    bool forgotten = false;
    FolderListing listing;
  };

  // Lists the folder on top of the stack; a task.
  void ListNext();
  // Hands the folders of the stack to tasks while there is room ahead; called with mutex_ held.
  void ListAhead();
  // Asks for the subfolders of the folder `folder`, as listed, and tells how many were new; called
  // with mutex_ held.
  std::size_t AskSubfolders(const std::string& folder, const FolderListing& listing);
  // Lists `folder`.
  static FolderListing List(const std::string& folder);

  const std::size_t workers_wanted_;
  const bool descend_;
  std::size_t folders_asked_ = 0;  // by the scan, counted on its thread
  bool started_ = false;           // tasks list ahead; on the scan's thread
  std::mutex mutex_;
  std::condition_variable listed_;   // a task finished a listing
  std::vector<std::string> stack_;   // folders asked for, the next to list at the back
  std::map<std::string, Job> jobs_;  // ordered: what lies under a folder follows it
  // Folders whose subfolders tasks have asked for.
  std::unordered_set<klonyx::FileKey, klonyx::FileKeyHash> descended_;
  std::size_t entries_ahead_ = 0;             // entries of listings made and not yet taken
  std::size_t tasks_ = 0;                     // tasks added and not ended
  const std::string* waiting_for_ = nullptr;  // the folder Take waits for a task to list
  klonyx::TaskGroup listing_;                 // last: its tasks end before what they touch goes
};

// Tasks a scan lists folders with at once on this machine.
std::size_t DefaultListers();

}  // namespace klonyx
