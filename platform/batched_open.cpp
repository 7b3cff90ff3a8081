// SPDX-License-Identifier: MIT
#include "batched_open.h"

#include <fcntl.h>
#include <liburing.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/long_paths.h"

namespace klonyx {

namespace {

using Results = std::array<int, BatchedOpener::kMaxBatch>;

}  // namespace

struct BatchedOpener::Ring {
  io_uring ring{};
  bool set_up = false;

  Ring() { set_up = io_uring_queue_init(kMaxBatch, &ring, 0) == 0; }
  ~Ring() {
    if (set_up) io_uring_queue_exit(&ring);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // Calls prepare(entry, i) for every i below `count`; where it returns true, the call it
  // prepared runs and result[i] gets what it returned, and elsewhere result[i] is left alone. All
  // go to the kernel in one submission. False when the kernel did not run them all: the ring is
  // then not to be used again, and result holds what the calls that ran returned.
  template <typename Prepare>
  bool Run(std::size_t count, Results& result, const Prepare& prepare) {
    std::array<bool, kMaxBatch> wanted{};
    std::size_t queued = 0;
    for (std::size_t at = 0; at < count; ++at) {
      io_uring_sqe* entry = io_uring_get_sqe(&ring);
      if (entry == nullptr) return false;
      wanted[at] = prepare(entry, at);
      if (!wanted[at]) io_uring_prep_nop(entry);
      io_uring_sqe_set_data64(entry, at);
      ++queued;
    }
    int submitted = 0;
    do {
      submitted = io_uring_submit(&ring);
    } while (submitted == -EINTR);
    for (int done = 0; done < submitted;) {
      io_uring_cqe* completion = nullptr;
      const int waited = io_uring_wait_cqe(&ring, &completion);
      if (waited == -EINTR) continue;
      if (waited != 0) return false;
      const std::uint64_t at = io_uring_cqe_get_data64(completion);
      if (at < count && wanted[at]) result[at] = completion->res;
      io_uring_cqe_seen(&ring, completion);
      ++done;
    }
    return submitted >= 0 && static_cast<std::size_t>(submitted) == queued;
  }
};

namespace {

constexpr unsigned kNeeded =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

// The status fstat gives, from what statx gave.
struct stat StatOf(const struct statx& from) {
  struct stat info {};
  info.st_dev = makedev(from.stx_dev_major, from.stx_dev_minor);
  info.st_ino = from.stx_ino;
  info.st_mode = from.stx_mode;
  info.st_nlink = from.stx_nlink;
  info.st_uid = from.stx_uid;
  info.st_gid = from.stx_gid;
  info.st_rdev = makedev(from.stx_rdev_major, from.stx_rdev_minor);
  info.st_size = static_cast<off_t>(from.stx_size);
  info.st_blksize = static_cast<blksize_t>(from.stx_blksize);
  info.st_blocks = static_cast<blkcnt_t>(from.stx_blocks);
  info.st_atim = timespec{from.stx_atime.tv_sec, from.stx_atime.tv_nsec};
  info.st_mtim = timespec{from.stx_mtime.tv_sec, from.stx_mtime.tv_nsec};
  info.st_ctim = timespec{from.stx_ctime.tv_sec, from.stx_ctime.tv_nsec};
  return info;
}

// The status of an open handle; false when it cannot be told.
bool StatHandle(int handle, struct stat& info) {
  struct statx status {};
  if (::statx(handle, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &status) != 0 ||
      (status.stx_mask & kNeeded) != kNeeded) {
    return false;
  }
  info = StatOf(status);
  return true;
}

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

}  // namespace

// Rings outlive the openers that use them: an opener may live for one bucket on a thread of its
// own, and setting a ring up costs more than a small batch saves. A ring passes from one opener to
// the next through the pool's lock, so no two threads ever use one at once.
class BatchedOpener::RingPool {
 public:
  static RingPool& Shared() {
    static RingPool* const pool = new RingPool;  // left to the end of the process
    return *pool;
  }
  std::unique_ptr<Ring> Take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<Ring> ring = std::move(free_.back());
        free_.pop_back();
        return ring;
      }
    }
    auto ring = std::make_unique<Ring>();
    return ring->set_up ? std::move(ring) : nullptr;
  }
  void Give(std::unique_ptr<Ring> ring) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(ring));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Ring>> free_;
};

BatchedOpener::BatchedOpener() = default;

BatchedOpener::~BatchedOpener() {
  if (ring_) RingPool::Shared().Give(std::move(ring_));
}

bool BatchedOpener::Batched() {
  if (!tried_ring_) {
    tried_ring_ = true;
    ring_ = RingPool::Shared().Take();
  }
  return ring_ != nullptr;
}

bool BatchedOpener::Open(std::span<const EntryName> names, std::vector<Opened>& opened) {
  opened.clear();
  opened.resize(names.size());
  if (!names.empty() && names.size() <= kMaxBatch && Batched() && OpenInRing(names, opened)) {
    return true;
  }
  opened.clear();
  return false;
}

void BatchedOpener::ReadAll(std::span<Read> reads, const std::function<void()>& between_batches) {
  std::size_t from = 0;
  while (from < reads.size() && Batched()) {
    // A batch reads at most kMaxBatchBytes, so that events still run every few milliseconds while
    // the blocks come from a slow disk.
    std::size_t count = 1;
    for (std::size_t bytes = reads[from].size; count < std::min(kMaxBatch, reads.size() - from) &&
                                               bytes + reads[from + count].size <= kMaxBatchBytes;
         ++count) {
      bytes += reads[from + count].size;
    }
    if (count == 1) {
      Read& read = reads[from++];
      read.got = ReadAt(read.fd, read.buffer, read.size, read.offset, read.known_size);
      between_batches();
      continue;
    }
    const std::span<Read> batch = reads.subspan(from, count);
    Results got;
    got.fill(-EINTR);  // a read the ring did not run is made again below
    const bool ran = ring_->Run(count, got, [&](io_uring_sqe* entry, std::size_t at) {
      // A batch holds at most kMaxBatchBytes, so each size fits the call's.
      io_uring_prep_read(entry, batch[at].fd, batch[at].buffer,
                         static_cast<unsigned>(batch[at].size), batch[at].offset);
      return true;
    });
    if (!ran) {
      ring_.reset();  // not to be used again
    }
    for (std::size_t at = 0; at < count; ++at) {
      Read& read = batch[at];
      if (got[at] == -EINTR || got[at] == -EAGAIN) {
        read.got = ReadAt(read.fd, read.buffer, read.size, read.offset, read.known_size);
        continue;
      }
      if (got[at] < 0) {
        read.got = -1;
        continue;
      }
      const auto done = static_cast<std::size_t>(got[at]);
      // As ReadAt: a short read that reaches the size the file had when opened is its end.
      if (done == read.size || done == 0 || read.offset + done >= read.known_size) {
        read.got = got[at];
        continue;
      }
      const long rest = ReadAt(read.fd, read.buffer + done, read.size - done, read.offset + done,
                               read.known_size);
      read.got = rest < 0 ? -1 : static_cast<long>(done) + rest;
    }
    from += count;
    between_batches();
  }
  for (; from < reads.size(); ++from) {
    Read& read = reads[from];
    read.got = ReadAt(read.fd, read.buffer, read.size, read.offset, read.known_size);
    between_batches();
  }
}

bool BatchedOpener::OpenInRing(std::span<const EntryName> names, std::vector<Opened>& opened) {
  const std::size_t count = names.size();
  Results handles;
  Results result;
  Results files;
  // A reopen fails with -errno, and -EPERM is -1: what was never tried is told apart otherwise.
  constexpr int kNotTried = std::numeric_limits<int>::min();
  handles.fill(-1);
  files.fill(kNotTried);

  bool ran = ring_->Run(count, handles, [&](io_uring_sqe* entry, std::size_t at) {
    const EntryName& name = names[at];
    if (name.name.size() >= PATH_MAX) {
      // Too long for the ring's openat: reached piece by piece, here and now.
      const ReachedName reached(name.folder, name.name);
      handles[at] =
          reached.valid() ? ::openat(reached.folder(), reached.name(), O_PATH | O_CLOEXEC) : -1;
      if (handles[at] < 0) handles[at] = -errno;
      return false;
    }
    io_uring_prep_openat(entry, name.folder, name.name.c_str(), O_PATH | O_CLOEXEC, 0);
    return true;
  });
  Results errors;
  errors.fill(0);
  for (std::size_t at = 0; at < count; ++at) {
    if (handles[at] < 0) errors[at] = -handles[at];
  }
  for (std::size_t at = 0; ran && at < count; ++at) {
    if (handles[at] < 0) continue;
    struct stat info {};
    const bool known = StatHandle(handles[at], info);
    // Only what the status calls a regular file is reopened for reading: never a FIFO or device.
    if (!known || !S_ISREG(info.st_mode)) {
      errors[at] = EINVAL;
      continue;
    }
    opened[at].identity = FileIdentity::Of(info);
    files[at] = ReopenForReading(handles[at]);
  }
  bool out_of_descriptors = false;
  for (std::size_t at = 0; at < count; ++at) {
    if (files[at] >= 0) {
      opened[at].file.reset(files[at]);
    } else if (files[at] != kNotTried) {
      errors[at] = -files[at];
    }
    if (!opened[at].file.valid()) opened[at].reason = ReasonForOpenError(errors[at]);
    out_of_descriptors |= OutOfDescriptors(errors[at]);
  }
  constexpr int kNotRun = 1;  // no close returns it
  result.fill(kNotRun);
  const bool closed = ran && ring_->Run(count, result, [&](io_uring_sqe* entry, std::size_t at) {
    if (handles[at] < 0) return false;
    io_uring_prep_close(entry, handles[at]);
    return true;
  });
  if (!closed) {
    // The ring failed somewhere: let it go, and close by hand what it may have left open.
    ring_.reset();
    for (std::size_t at = 0; at < count; ++at) {
      if (handles[at] >= 0 && result[at] == kNotRun) ::close(handles[at]);
    }
  }
  if (!closed || out_of_descriptors) return false;
  return true;
}

}  // namespace klonyx
