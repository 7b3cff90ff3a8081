// SPDX-License-Identifier: MIT
#include "folder_lister.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/folder_entries.h"
#include "platform/kernel_interfaces.h"
#include "platform/threads.h"
#include "search/name_order.h"

namespace klonyx {

namespace {

// Entries listed ahead and not yet taken, at most: enough to keep the workers busy, little memory.
constexpr std::size_t kEntriesAhead = 1 << 14;

// How long the calling thread waits for a listing before it looks again.
constexpr std::chrono::milliseconds kPatience{5};

// Folders asked for before workers are started. The scan lists the few folders of a small tree
// sooner than threads start and hand their listings over, and a thread at a lowered priority can
// wait long for a core on a busy machine while the scan waits for it.
constexpr std::size_t kFoldersForWorkers = 16;

// Puts the entries in name order (name_order.h), whatever order the file system returned them in.
void SortByName(FolderListing& listing) {
  std::vector<FolderListing::Entry>& entries = listing.entries;
  if (entries.size() < 2) return;
  // Each name's key is made once; the sort then compares bytes.
  struct Sortable {
    std::string_view key;
    std::string_view name;
    std::uint32_t at;
  };
  std::string keys;
  keys.reserve(listing.names.size() + listing.names.size() / 4);
  std::vector<std::size_t> key_ends(entries.size());
  for (std::size_t at = 0; at < entries.size(); ++at) {
    AppendNameKey(listing.Name(entries[at]), keys);
    key_ends[at] = keys.size();
  }
  std::vector<Sortable> sortable(entries.size());
  for (std::size_t at = 0, key_start = 0; at < entries.size(); key_start = key_ends[at++]) {
    sortable[at] = {std::string_view(keys).substr(key_start, key_ends[at] - key_start),
                    listing.Name(entries[at]), static_cast<std::uint32_t>(at)};
  }
  std::sort(sortable.begin(), sortable.end(), [](const Sortable& a, const Sortable& b) {
    return KeyedNameBefore(a.key, a.name, b.key, b.name);
  });
  std::vector<FolderListing::Entry> sorted;
  sorted.reserve(entries.size());
  for (const Sortable& entry : sortable) sorted.push_back(entries[entry.at]);
  entries = std::move(sorted);
}

}  // namespace

std::size_t DefaultListers() {
  // Four list ahead faster than a scan takes the listings. More made the scan of a tree of many
  // small folders no faster, or slower, also with the listings ahead bounded.
  return std::min<std::size_t>(klonyx::CoresAvailable(), 4);
}

FolderLister::FolderLister(std::size_t workers, bool descend)
    : workers_wanted_(workers), descend_(descend), listing_(Executor::Machine(), workers) {}

FolderLister::~FolderLister() {
  // A listing in hand is finished first; the folders not begun are never listed.
  listing_.Stop();
}

void FolderLister::ListAhead() {
  while (tasks_ < workers_wanted_ && tasks_ < stack_.size() && entries_ahead_ < kEntriesAhead) {
    // Executor threads that cannot start end the scan; nothing was added then.
    if (!listing_.Add([this](StopFlag&) { ListNext(); })) return;  // the lister stops
    ++tasks_;
  }
}

void FolderLister::Ask(const std::vector<std::string>& folders) {
  if (workers_wanted_ == 0 || folders.empty()) return;
  folders_asked_ += folders.size();
  // Folders not asked for are listed by the scan when it takes them.
  if (!started_ && folders_asked_ < kFoldersForWorkers) return;
  started_ = true;
  const std::lock_guard lock(mutex_);
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    // Tasks that descend have mostly asked for these already.
    if (jobs_.try_emplace(*folder).second) stack_.push_back(*folder);
  }
  ListAhead();
}

void FolderLister::Forget(const std::string& folder) {
  if (!started_) return;
  const std::lock_guard lock(mutex_);
  for (auto job = jobs_.lower_bound(folder);
       job != jobs_.end() && job->first.starts_with(folder);) {
    if (job->second.state == State::kListing) {
      job->second.forgotten = true;  // the task drops it when done
      ++job;
      continue;
    }
    if (job->second.state == State::kListed) entries_ahead_ -= job->second.listing.entries.size();
    job = jobs_.erase(job);
  }
  ListAhead();  // room was made
}

std::size_t FolderLister::AskSubfolders(const std::string& folder, const FolderListing& listing) {
  if (!descended_.insert(listing.folder).second) return 0;
  std::size_t added = 0;
  // The first subfolder goes on top: a scan takes them in the order they were listed.
  for (auto entry = listing.entries.rbegin(); entry != listing.entries.rend(); ++entry) {
    if (!entry->is_folder) continue;
    std::string subfolder = std::string(folder).append(listing.Name(*entry)).append("/");
    if (jobs_.try_emplace(subfolder).second) {
      stack_.push_back(std::move(subfolder));
      ++added;
    }
  }
  return added;
}

FolderListing FolderLister::Take(const std::string& folder) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto job = jobs_.find(folder);
    if (job == jobs_.end() || job->second.state == State::kAsked) {
      // No task has it in hand: listing it here is sooner than waiting for one.
      if (job != jobs_.end()) jobs_.erase(job);
      lock.unlock();
      return List(folder);
    }
    if (job->second.state == State::kListed) {
      FolderListing listing = std::move(job->second.listing);
      entries_ahead_ -= listing.entries.size();
      jobs_.erase(job);
      // Tasks stop listing ahead only once the listings ahead fill the room.
      try {
        ListAhead();
      } catch (...) {
        // The tasks running list ahead in their turn; this listing is the scan's already.
      }
      return listing;
    }
    // Only the listing of this folder wakes this thread, not every other listing made meanwhile.
    waiting_for_ = &folder;
    listed_.wait_for(lock, kPatience);
    waiting_for_ = nullptr;
  }
}

void FolderLister::ListNext() {
  std::unique_lock lock(mutex_);
  const auto end_task = [&] {
    --tasks_;
    try {
      ListAhead();
    } catch (...) {
      // Out of memory: what was not listed ahead is listed by the scan when it gets there.
    }
  };
  std::string folder;
  for (;;) {
    if (listing_.Stopping() || stack_.empty() || entries_ahead_ >= kEntriesAhead) {
      end_task();
      return;
    }
    folder = std::move(stack_.back());
    stack_.pop_back();
    const auto asked = jobs_.find(folder);
    if (asked != jobs_.end() && asked->second.state == State::kAsked) {
      asked->second.state = State::kListing;
      break;
    }
    // Taken or forgotten.
  }
  lock.unlock();
  std::optional<FolderListing> listing;
  try {
    listing = List(folder);
  } catch (...) {
    // Out of memory, say: the scan lists it itself when it gets there, and fails there.
  }
  lock.lock();
  const auto job = jobs_.find(folder);  // a job in a task's hands is removed only here
  if (job->second.forgotten) {
    jobs_.erase(job);
  } else if (!listing) {
    job->second.state = State::kAsked;
  } else {
    try {
      if (descend_) AskSubfolders(folder, *listing);
    } catch (...) {
      // Out of memory: what was not asked for ahead is listed by the scan when it gets there.
    }
    entries_ahead_ += listing->entries.size();
    job->second.listing = std::move(*listing);
    job->second.state = State::kListed;
  }
  const bool waited_for = waiting_for_ != nullptr && *waiting_for_ == folder;
  end_task();
  // Woken after the lock is let go, a thread does not wake only to wait for it.
  lock.unlock();
  if (waited_for) listed_.notify_all();
}

FolderListing FolderLister::List(const std::string& folder) {
  FolderListing listing;
  listing.listed = klonyx::ListFolderEntries(
      folder, klonyx::Follow::kLinks,
      [&](std::string_view name, const klonyx::EntryStatus& status) {
        if (status.kind == klonyx::EntryKind::kOther) return;  // special, or a broken link
        const bool is_folder = status.kind == klonyx::EntryKind::kFolder;
        // A folder of kernel interfaces is never entered. Its file system is asked only where
        // a folder is on another device than the one listed: that is where a mount begins.
        if (is_folder && status.key.device != listing.folder.device &&
            klonyx::OnKernelInterface(std::string(folder).append(name)))
          return;
        listing.entries.push_back(FolderListing::Entry{listing.names.size(), name.size(), is_folder,
                                                       status.key, status.size});
        listing.names.append(name);
      },
      &listing.folder);
  SortByName(listing);
  return listing;
}

}  // namespace klonyx
