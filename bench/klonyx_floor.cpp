// SPDX-License-Identifier: MIT
// The least work any exact duplicate finder does on a folder, to measure the search against.
//
//   klonyx-floor FOLDER [--threads N] [--guarded] [--batched] [--group-files DIR]
//
// It walks the tree (folders by their type in the listing, one fstatat per regular file, opening
// relative to the folder's descriptor) and reads only what cannot be skipped: the first block of
// every file that shares its size with another file, the last block of those still alike, and
// the rest of those alike at both ends, which is the whole of every true copy. No fstat, no lock,
// no identity checks. Contents are told apart by XXH3-128: the groups are for checking against
// exact tools, not a result to act on. Links are not followed, empty files are left out, and a
// file with several names is read once and shown under one of them.
//
// --guarded opens each file as a search that may later erase it must: a handle that opens nothing
// (O_PATH), a status call proving it regular, the reopen of that handle through /proc, a lock so
// that nobody else shares the file while it is read, and a status call after the last read proving
// it unchanged. The difference to the plain floor is what that safety costs, whoever pays it.
//
// --batched makes the same system calls, but those io_uring offers
// go in batches of up to 64 files of one folder, one kind of call per batch: it shows what
// batching saves where each call costs much to enter, as in some virtual machines.
//
// --group-files DIR writes each group's files but the first, one line each, into a file of its own
// in DIR with one open, one write and one close, and erases those files before it exits, both on
// all threads: the least a program that keeps every group in a file pays for it.
//
// stdout: each group as paths, one per line, a blank line after each. stderr: counts, time, peak
// memory.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <liburing.h>
#include <linux/stat.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "options.h"

namespace {

constexpr std::size_t kBlock = 4096;          // first and last block
constexpr std::size_t kMiddleRead = 1 << 20;  // one read of the middle

struct Folder {
  std::uint32_t parent;
  std::string name;
};

struct File {
  std::uint32_t folder;
  std::string name;
  std::uint64_t size;
  dev_t device;
  ino_t inode;
  XXH128_hash_t alike{};  // hash of everything read of the file so far
  bool readable = true;
};

// This process's descriptor folder in /proc, held open: a handle is reopened by its number in it.
int Descriptors() {
  static const int descriptors = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return descriptors;
}

// Opens `name` in `folder` for reading; -1 when it cannot be opened or, guarded, is not regular.
int OpenForReading(int folder, const char* name, bool guarded) {
  if (!guarded) return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int handle = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat info {};
  int fd = -1;
  if (::fstat(handle, &info) == 0 && S_ISREG(info.st_mode)) {
    fd = ::openat(Descriptors(), std::to_string(handle).c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    fd = -1;
  }
  ::close(handle);
  return fd;
}

struct Counts {
  std::atomic<std::uint64_t> opened{0};
  std::atomic<std::uint64_t> bytes{0};
};

// A folder's descriptor, closed with its last holder. Listed with getdents64 itself: a DIR stream
// would cost every folder calls a duplicate finder need not make.
using SharedDir = std::shared_ptr<const int>;

SharedDir OpenDir(int fd) {
  if (fd < 0) return {};
  return SharedDir(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
}

// Lists folders on `threads` threads. A folder waiting to be listed holds its parent's listing
// open, so it is opened by its name in the parent; last in, first out keeps few listings open.
class Walk {
 public:
  Walk(int root, int threads) {
    folders_.push_back(Folder{0, ""});
    pending_.push_back(Pending{0, OpenDir(root), {}});
    std::vector<std::vector<File>> found(threads);
    std::vector<std::jthread> workers;
    for (int thread = 0; thread < threads; ++thread) {
      workers.emplace_back([this, &found, thread] { Work(found[thread]); });
    }
    workers.clear();
    for (auto& files : found) std::move(files.begin(), files.end(), std::back_inserter(files_));
  }

  std::vector<Folder>& Folders() { return folders_; }
  std::vector<File>& Files() { return files_; }

 private:
  struct Pending {
    std::uint32_t folder;
    SharedDir dir;     // the folder's own listing (the root) or else its parent's
    std::string name;  // its name in the parent; empty for the root
  };

  void Work(std::vector<File>& found) {
    for (;;) {
      Pending next;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !pending_.empty() || busy_ == 0; });
        if (pending_.empty()) return;
        next = std::move(pending_.back());
        pending_.pop_back();
        ++busy_;
      }
      List(next, found);
      std::lock_guard lock(mutex_);
      if (--busy_ == 0 && pending_.empty()) ready_.notify_all();
    }
  }

  void List(Pending& pending, std::vector<File>& found) {
    SharedDir dir = std::move(pending.dir);
    if (!pending.name.empty()) {
      dir = OpenDir(
          ::openat(*dir, pending.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!dir) return;
    const int fd = *dir;
    alignas(dirent64) char buffer[32768];
    for (ssize_t got; (got = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        ListEntry(fd, *entry, pending, dir, found);
      }
    }
  }

  void ListEntry(int fd, const dirent64& entry, const Pending& pending, const SharedDir& dir,
                 std::vector<File>& found) {
    const std::string_view name = entry.d_name;
    if (name == "." || name == "..") return;
    unsigned char type = entry.d_type;
    struct stat info {};
    if (type == DT_REG || type == DT_UNKNOWN) {
      if (::fstatat(fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG && info.st_size > 0) {
      found.push_back(File{pending.folder, std::string(name),
                           static_cast<std::uint64_t>(info.st_size), info.st_dev, info.st_ino});
    } else if (type == DT_DIR) {
      std::lock_guard lock(mutex_);
      const auto index = static_cast<std::uint32_t>(folders_.size());
      folders_.push_back(Folder{pending.folder, std::string(name)});
      pending_.push_back(Pending{index, dir, std::string(name)});
      ready_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Pending> pending_;
  int busy_ = 0;
  std::vector<Folder> folders_;
  std::vector<File> files_;
};

std::string FolderPath(const std::vector<Folder>& folders, std::uint32_t folder) {
  std::vector<const std::string*> names;
  for (; folder != 0; folder = folders[folder].parent) names.push_back(&folders[folder].name);
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path += **name + "/";
  return path;
}

// Reads [offset, offset + length) of `fd` into the hash; false on a read error or a short file.
bool HashRange(int fd, std::uint64_t offset, std::uint64_t length, XXH3_state_t& state,
               std::vector<char>& buffer, std::uint64_t& bytes_read) {
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kMiddleRead));
    const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes_read += static_cast<std::uint64_t>(got);
    XXH3_128bits_update(&state, buffer.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  return true;
}

// Which bytes a stage reads of a file of `size` bytes: [offset, offset + length).
using Range = std::pair<std::uint64_t, std::uint64_t> (*)(std::uint64_t size);

std::pair<std::uint64_t, std::uint64_t> FirstBlock(std::uint64_t size) {
  return {0, std::min<std::uint64_t>(size, kBlock)};
}
std::pair<std::uint64_t, std::uint64_t> LastBlock(std::uint64_t size) {
  const std::uint64_t start = std::max<std::uint64_t>(kBlock, size - std::min(size, kBlock));
  return {start, size - start};
}
std::pair<std::uint64_t, std::uint64_t> Middle(std::uint64_t size) {
  return {kBlock, size - kBlock - LastBlock(size).second};
}

// Runs one kind of call for up to kBatch files through io_uring, one submission for all.
class Batches {
 public:
  static constexpr std::size_t kBatch = 64;
  Batches() { ready_ = io_uring_queue_init(2 * kBatch, &ring_, 0) == 0; }
  ~Batches() {
    if (ready_) io_uring_queue_exit(&ring_);
  }
  bool Ready() const { return ready_; }
  // Calls prepare(sqe, i) for every i below `count` (it may leave the entry a no-op) and fills
  // result[i] with what call i returned.
  template <typename Prepare>
  void Run(std::size_t count, int* result, const Prepare& prepare) {
    for (std::size_t at = 0; at < count; ++at) {
      io_uring_sqe* entry = io_uring_get_sqe(&ring_);
      io_uring_prep_nop(entry);
      prepare(entry, at);
      io_uring_sqe_set_data64(entry, at);
    }
    io_uring_submit_and_wait(&ring_, static_cast<unsigned>(count));
    for (std::size_t done = 0; done < count; ++done) {
      io_uring_cqe* completion = nullptr;
      io_uring_wait_cqe(&ring_, &completion);
      result[io_uring_cqe_get_data64(completion)] = completion->res;
      io_uring_cqe_seen(&ring_, completion);
    }
  }

 private:
  io_uring ring_{};
  bool ready_ = false;
};

// Reads one range of `count` files of one folder as ReadStage does, the calls batched.
void ReadBatch(Batches& batches, int folder, File* const* batch, std::size_t count, Range range,
               bool guarded, XXH3_state_t& state, std::vector<char>& buffer, std::uint64_t& opened,
               std::uint64_t& bytes_read) {
  int handles[Batches::kBatch];
  int fds[Batches::kBatch];
  int result[2 * Batches::kBatch];
  struct statx info[Batches::kBatch];
  char reopen[Batches::kBatch][32];
  const int open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (guarded) {
    batches.Run(count, handles, [&](io_uring_sqe* entry, std::size_t at) {
      io_uring_prep_openat(entry, folder, batch[at]->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC,
                           0);
    });
    batches.Run(count, result, [&](io_uring_sqe* entry, std::size_t at) {
      if (handles[at] >= 0) {
        io_uring_prep_statx(entry, handles[at], "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info[at]);
      }
    });
    batches.Run(count, fds, [&](io_uring_sqe* entry, std::size_t at) {
      if (handles[at] < 0 || result[at] != 0 || !S_ISREG(info[at].stx_mode)) return;
      std::snprintf(reopen[at], sizeof reopen[at], "%d", handles[at]);
      io_uring_prep_openat(entry, Descriptors(), reopen[at], open_flags, 0);
    });
    for (std::size_t at = 0; at < count; ++at) {
      // A no-op returns 0, which is no descriptor of ours here: stdin is never a file read.
      if (handles[at] < 0 || fds[at] <= 0) fds[at] = -1;
      if (fds[at] >= 0 && ::flock(fds[at], LOCK_EX | LOCK_NB) != 0) {
        ::close(fds[at]);
        fds[at] = -1;
      }
    }
  } else {
    batches.Run(count, fds, [&](io_uring_sqe* entry, std::size_t at) {
      io_uring_prep_openat(entry, folder, batch[at]->name.c_str(), open_flags | O_NOFOLLOW, 0);
    });
  }
  // Ranges of a block are read in the batch; longer ones (the middle) as ReadStage reads them.
  std::vector<char>& blocks = buffer;
  std::vector<char> middle;
  batches.Run(count, result, [&](io_uring_sqe* entry, std::size_t at) {
    const auto [offset, length] = range(batch[at]->size);
    if (fds[at] >= 0 && length <= kBlock) {
      io_uring_prep_read(entry, fds[at], blocks.data() + at * kBlock, static_cast<unsigned>(length),
                         offset);
    }
  });
  for (std::size_t at = 0; at < count; ++at) {
    File& file = *batch[at];
    if (fds[at] < 0) {
      file.readable = false;
      continue;
    }
    ++opened;
    const auto [offset, length] = range(file.size);
    XXH3_128bits_reset(&state);
    XXH3_128bits_update(&state, &file.alike, sizeof file.alike);
    if (length <= kBlock) {
      file.readable = result[at] == static_cast<int>(length);
      bytes_read += length;
      XXH3_128bits_update(&state, blocks.data() + at * kBlock, length);
    } else {
      if (middle.empty()) middle.resize(kMiddleRead);
      file.readable = HashRange(fds[at], offset, length, state, middle, bytes_read);
    }
    file.alike = XXH3_128bits_digest(&state);
  }
  if (guarded) {
    batches.Run(count, result, [&](io_uring_sqe* entry, std::size_t at) {
      if (fds[at] >= 0) {
        io_uring_prep_statx(entry, fds[at], "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info[at]);
      }
    });
    for (std::size_t at = 0; at < count; ++at) {
      if (fds[at] >= 0 && (result[at] != 0 || info[at].stx_ino != batch[at]->inode)) {
        batch[at]->readable = false;
      }
    }
  }
  batches.Run(2 * count, result, [&](io_uring_sqe* entry, std::size_t at) {
    const int fd = at < count ? fds[at] : guarded ? handles[at - count] : -1;
    if (fd >= 0) io_uring_prep_close(entry, fd);
  });
}

// Reads one range of each file in `chosen` on `threads` threads, folder by folder: each folder is
// opened once, its files relative to it. Folds what was read into each file's `alike`.
void ReadStage(const std::vector<Folder>& folders, std::vector<File>& files,
               std::vector<std::uint32_t> chosen, Range range, int root, int threads, bool guarded,
               bool batched, Counts& counts) {
  std::stable_sort(chosen.begin(), chosen.end(),
                   [&](auto a, auto b) { return files[a].folder < files[b].folder; });
  std::vector<std::size_t> runs;  // where each folder's files start in `chosen`
  for (std::size_t at = 0; at < chosen.size(); ++at) {
    if (at == 0 || files[chosen[at]].folder != files[chosen[at - 1]].folder) runs.push_back(at);
  }
  runs.push_back(chosen.size());
  std::atomic<std::size_t> next_run{0};
  auto work = [&] {
    std::vector<char> buffer(kMiddleRead);
    auto state = std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)>(XXH3_createState(),
                                                                          XXH3_freeState);
    std::uint64_t opened = 0;
    std::uint64_t bytes_read = 0;
    Batches batches;
    for (std::size_t run; (run = next_run++) + 1 < runs.size();) {
      const std::string path = FolderPath(folders, files[chosen[runs[run]]].folder);
      const int folder = ::openat(root, path.empty() ? "." : path.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (batched && folder >= 0 && batches.Ready()) {
        File* batch[Batches::kBatch];
        for (std::size_t at = runs[run]; at < runs[run + 1]; at += Batches::kBatch) {
          const std::size_t count = std::min(Batches::kBatch, runs[run + 1] - at);
          for (std::size_t in = 0; in < count; ++in) batch[in] = &files[chosen[at + in]];
          ReadBatch(batches, folder, batch, count, range, guarded, *state, buffer, opened,
                    bytes_read);
        }
        ::close(folder);
        continue;
      }
      for (std::size_t at = runs[run]; at < runs[run + 1]; ++at) {
        File& file = files[chosen[at]];
        const int fd = folder < 0 ? -1 : OpenForReading(folder, file.name.c_str(), guarded);
        if (fd < 0) {
          file.readable = false;
          continue;
        }
        ++opened;
        const auto [offset, length] = range(file.size);
        XXH3_128bits_reset(state.get());
        XXH3_128bits_update(state.get(), &file.alike, sizeof file.alike);
        file.readable = HashRange(fd, offset, length, *state, buffer, bytes_read);
        struct stat after {};
        if (guarded && (::fstat(fd, &after) != 0 || after.st_ino != file.inode)) {
          file.readable = false;
        }
        file.alike = XXH3_128bits_digest(state.get());
        ::close(fd);
      }
      if (folder >= 0) ::close(folder);
    }
    counts.opened += opened;
    counts.bytes += bytes_read;
  };
  std::vector<std::jthread> workers;
  for (int thread = 0; thread < threads; ++thread) workers.emplace_back(work);
}

auto Key(const File& file) {
  return std::tuple(file.size, file.alike.high64, file.alike.low64);
}

// Splits the readable files of `order` by size and what was read of them so far. Sets of two or
// more files no bigger than `read_up_to` bytes are read whole and go to `groups`; the files of
// the other sets are returned: they are read on.
std::vector<std::uint32_t> Split(const std::vector<File>& files, std::vector<std::uint32_t> order,
                                 std::uint64_t read_up_to,
                                 std::vector<std::vector<std::uint32_t>>& groups) {
  std::erase_if(order, [&](auto file) { return !files[file].readable; });
  std::sort(order.begin(), order.end(),
            [&](auto a, auto b) { return Key(files[a]) < Key(files[b]); });
  std::vector<std::uint32_t> unsettled;
  for (auto begin = order.begin(), end = begin; begin != order.end(); begin = end) {
    end = std::find_if(begin, order.end(),
                       [&](auto file) { return Key(files[file]) != Key(files[*begin]); });
    if (end - begin < 2) continue;
    if (files[*begin].size <= read_up_to) {
      groups.emplace_back(begin, end);
    } else {
      unsettled.insert(unsettled.end(), begin, end);
    }
  }
  return unsettled;
}

// Writes group `id` as DIR/id: every file but the first, as a path and a size between tags.
bool WriteGroupFile(const std::string& folder, std::size_t id, const std::vector<Folder>& folders,
                    const std::vector<File>& files, const std::vector<std::uint32_t>& group,
                    const std::string& root_path) {
  std::string text;
  for (std::size_t at = 1; at < group.size(); ++at) {
    const File& file = files[group[at]];
    text += "<n>" + root_path + FolderPath(folders, file.folder) + file.name + "</n><r>" +
            std::to_string(file.size) + "</r>\r\n";
  }
  const std::string name = folder + std::to_string(id);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Runs `task(i)` for every i below `count` on `threads` threads; false when any returned false.
template <typename Task>
bool OnThreads(std::size_t count, int threads, const Task& task) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  {
    std::vector<std::jthread> workers;
    for (int thread = 0; thread < threads; ++thread) {
      workers.emplace_back([&] {
        for (std::size_t at; (at = next++) < count;) {
          if (!task(at)) failed = true;
        }
      });
    }
  }
  return !failed;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string root_path;
  long thread_count = 1;
  bool guarded = false;
  bool batched = false;
  std::string group_folder;
  enum { kThreads = 256, kGuarded, kBatched, kGroupFiles };
  static const option kOptions[] = {{"threads", required_argument, nullptr, kThreads},
                                    {"guarded", no_argument, nullptr, kGuarded},
                                    {"batched", no_argument, nullptr, kBatched},
                                    {"group-files", required_argument, nullptr, kGroupFiles},
                                    {nullptr, 0, nullptr, 0}};
  bool understood = true;
  for (int choice;
       understood && (choice = ::getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    if (choice == kThreads) {
      understood = klonyx::ParseNumber("klonyx-floor", "--threads", optarg, 1, 1024, thread_count);
    } else if (choice == kGuarded) {
      guarded = true;
    } else if (choice == kBatched) {
      batched = true;
    } else if (choice == kGroupFiles && *optarg != '\0') {
      group_folder = optarg;
      if (group_folder.back() != '/') group_folder += '/';
    } else {
      understood = false;
    }
  }
  if (understood && optind + 1 == argc) root_path = argv[optind];
  if (root_path.empty()) {
    std::fprintf(stderr,
                 "usage: klonyx-floor FOLDER [--threads N] [--guarded] [--batched] "
                 "[--group-files DIR]\n");
    return 2;
  }
  const int threads = static_cast<int>(thread_count);
  if (root_path.back() != '/') root_path += '/';
  const int root = ::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(root_path.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  Walk walk(::dup(root), threads);
  std::vector<Folder>& folders = walk.Folders();
  std::vector<File>& files = walk.Files();
  const double walk_seconds = Seconds(start);

  // One name per file, and only sizes that two files share.
  std::vector<std::uint32_t> order(files.size());
  for (std::uint32_t file = 0; file < files.size(); ++file) order[file] = file;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) {
    return std::tuple(files[a].size, files[a].device, files[a].inode) <
           std::tuple(files[b].size, files[b].device, files[b].inode);
  });
  order.erase(std::unique(order.begin(), order.end(),
                          [&](auto a, auto b) {
                            return files[a].device == files[b].device &&
                                   files[a].inode == files[b].inode;
                          }),
              order.end());
  Counts counts;
  std::vector<std::vector<std::uint32_t>> groups;
  std::vector<std::uint32_t> unsettled = Split(files, std::move(order), 0, groups);
  const std::size_t candidates = unsettled.size();
  const std::pair<Range, std::uint64_t> stages[] = {
      {&FirstBlock, kBlock}, {&LastBlock, 2 * kBlock}, {&Middle, UINT64_MAX}};
  for (const auto& [range, read_up_to] : stages) {
    ReadStage(folders, files, unsettled, range, root, threads, guarded, batched, counts);
    unsettled = Split(files, std::move(unsettled), read_up_to, groups);
  }

  if (!group_folder.empty() && !OnThreads(groups.size(), threads, [&](std::size_t id) {
        return WriteGroupFile(group_folder, id, folders, files, groups[id], root_path);
      })) {
    std::perror(group_folder.c_str());
    return 1;
  }
  std::size_t grouped = 0;
  for (const auto& group : groups) {
    for (const std::uint32_t at : group) {
      const File& file = files[at];
      std::printf("%s%s%s\n", root_path.c_str(), FolderPath(folders, file.folder).c_str(),
                  file.name.c_str());
    }
    std::printf("\n");
    grouped += group.size();
  }
  std::fflush(stdout);
  if (!group_folder.empty()) {
    OnThreads(groups.size(), threads, [&](std::size_t id) {
      return ::unlink((group_folder + std::to_string(id)).c_str()) == 0;
    });
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(
      stderr,
      "floor%s%s, %d threads: %zu files, %zu folders, %zu candidates, %zu groups of %zu files\n"
      "walk %.3f s, total %.3f s\n"
      "bytes read %llu, files opened %llu, peak memory %.1f MiB\n",
      guarded ? " guarded" : "", batched ? " batched" : "", threads, files.size(), folders.size(),
      candidates, groups.size(), grouped, walk_seconds, Seconds(start),
      static_cast<unsigned long long>(counts.bytes.load()),
      static_cast<unsigned long long>(counts.opened.load()),
      static_cast<double>(usage.ru_maxrss) / 1024.0);
  ::close(root);
  return 0;
}
