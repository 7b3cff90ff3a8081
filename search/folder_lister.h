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

#include "platform/file_system.h"
#include "platform/threads.h"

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

// Lists folders ahead of a scan on worker threads. Listing a folder is mostly one status call per
// entry; the scan tells which folders it will enter next and takes each listing when it gets
// there, while workers list the others. The folders asked for last are listed first, as a scan
// that goes depth first takes them.
class FolderLister {
 public:
  // `workers`: 0 lists every folder on the calling thread when it is taken; otherwise they start
  // once the scan has asked for a dozen or so folders, a small tree being listed by the scan alone.
  // `descend`: workers also ask for the subfolders of each folder they list, so that they keep
  // ahead of a scan through many small folders instead of waiting at each level for it to ask; each
  // folder's subfolders are asked for once, so a link back to an enclosing folder leads them
  // nowhere.
  FolderLister(std::size_t workers, bool descend = false);
  ~FolderLister();
  FolderLister(const FolderLister&) = delete;
  FolderLister& operator=(const FolderLister&) = delete;

  // `folders` will be taken in this order, before any folder asked for earlier.
  void Ask(const std::vector<std::string>& folders);
  // `folder` (a path ending in '/') will not be taken, nor anything under it.
  void Forget(const std::string& folder);
  // The listing of `folder`: the one listed ahead, or listed now when no worker has begun it.
  FolderListing Take(const std::string& folder);

 private:
  enum class State { kAsked, kListing, kListed };
  struct Job {
    State state = State::kAsked;
    bool forgotten = false;
    FolderListing listing;
  };

  void Work();
  // Asks for the subfolders of the folder `folder`, as listed, and tells how many were new; called
  // with mutex_ held.
  std::size_t AskSubfolders(const std::string& folder, const FolderListing& listing);
  // Lists `folder`.
  static FolderListing List(const std::string& folder);

  const std::size_t workers_wanted_;
  const bool descend_;
  std::size_t folders_asked_ = 0;  // by the scan, counted on its thread
  std::mutex mutex_;
  std::condition_variable work_;     // a folder was asked for, room was made, or the lister stops
  std::condition_variable listed_;   // a worker finished a listing
  std::vector<std::string> stack_;   // folders asked for, the next to list at the back
  std::map<std::string, Job> jobs_;  // ordered: what lies under a folder follows it
  // Folders whose subfolders workers have asked for.
  std::unordered_set<klonyx::FileKey, klonyx::FileKeyHash> descended_;
  std::size_t entries_ahead_ = 0;             // entries of listings made and not yet taken
  const std::string* waiting_for_ = nullptr;  // the folder Take waits for a worker to list
  bool stopping_ = false;
  klonyx::WorkerThreads workers_{mutex_, work_, stopping_};
};

// Workers a scan lists folders with on this machine.
std::size_t DefaultListers();

}  // namespace klonyx
