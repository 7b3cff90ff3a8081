// SPDX-License-Identifier: MIT
#include "batched_create.h"

#include <fcntl.h>
#include <liburing.h>
#include <limits.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace klonyx {

namespace {

// Each file is three calls: open into a slot of the ring's own table, write, close.
constexpr std::size_t kCallsPerFile = 3;
enum Call : std::uint64_t { kOpen, kWrite, kClose };

// A write the kernel takes in one call; a longer text is written by other means.
constexpr std::size_t kMostBytes = 1 << 30;

// As CreateNewFileAt, but for a slot of the ring's table, which takes no O_CLOEXEC: the file
// never enters the process's table of descriptors, so nothing can inherit it.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK;

}  // namespace

struct BatchedCreator::Ring {
  io_uring ring{};
  bool set_up = false;

  Ring() {
    if (io_uring_queue_init(kMaxBatch * kCallsPerFile, &ring, 0) != 0) return;
    if (io_uring_register_files_sparse(&ring, kMaxBatch) != 0) {
      io_uring_queue_exit(&ring);
      return;
    }
    set_up = true;
  }
  ~Ring() {
    if (set_up) io_uring_queue_exit(&ring);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
};

BatchedCreator::BatchedCreator() = default;
BatchedCreator::~BatchedCreator() = default;

bool BatchedCreator::Batched() {
  if (!tried_ring_) {
    tried_ring_ = true;
    auto ring = std::make_unique<Ring>();
    if (ring->set_up) ring_ = std::move(ring);
  }
  return ring_ != nullptr;
}

std::size_t BatchedCreator::Create(std::span<const NewFile> files) {
  if (files.size() > kMaxBatch || !Batched()) return 0;
  // A name the ring's openat cannot take, or a text one write cannot, ends the batch before it.
  std::size_t count = 0;
  while (count < files.size() && files[count].at.name.size() < PATH_MAX &&
         files[count].text.size() <= kMostBytes) {
    ++count;
  }
  if (count == 0) return 0;

  io_uring* ring = &ring_->ring;
  for (std::size_t at = 0; at < count; ++at) {
    const auto slot = static_cast<unsigned>(at);
    io_uring_sqe* open = io_uring_get_sqe(ring);
    io_uring_sqe* write = io_uring_get_sqe(ring);
    io_uring_sqe* close = io_uring_get_sqe(ring);
    if (open == nullptr || write == nullptr || close == nullptr) {
      // Cannot happen with a ring of this size; a batch half queued is not to be sent.
      ring_.reset();
      return 0;
    }
    io_uring_prep_openat_direct(open, files[at].at.folder, files[at].at.name.c_str(), kNewFileFlags,
                                0666, slot);
    io_uring_prep_write(write, static_cast<int>(slot), files[at].text.data(),
                        static_cast<unsigned>(files[at].text.size()), 0);
    write->flags |= IOSQE_FIXED_FILE;
    io_uring_prep_close_direct(close, slot);
    // One chain for the whole batch: a call that fails, or writes short, cancels every call after
    // it, so no later file is made.
    open->flags |= IOSQE_IO_LINK;
    write->flags |= IOSQE_IO_LINK;
    if (at + 1 < count) close->flags |= IOSQE_IO_LINK;
    io_uring_sqe_set_data64(open, at * kCallsPerFile + kOpen);
    io_uring_sqe_set_data64(write, at * kCallsPerFile + kWrite);
    io_uring_sqe_set_data64(close, at * kCallsPerFile + kClose);
  }

  constexpr int kNotRun = std::numeric_limits<int>::min();
  std::array<std::array<int, kCallsPerFile>, kMaxBatch> results;
  for (auto& file : results) file.fill(kNotRun);
  const std::size_t queued = count * kCallsPerFile;
  int submitted = 0;
  do {
    submitted = io_uring_submit(ring);
  } while (submitted == -EINTR);
  std::size_t done = 0;
  bool lost = submitted < 0 || static_cast<std::size_t>(submitted) != queued;
  while (done < static_cast<std::size_t>(std::max(submitted, 0))) {
    io_uring_cqe* completion = nullptr;
    const int waited = io_uring_wait_cqe(ring, &completion);
    if (waited == -EINTR) continue;
    if (waited != 0) {
      lost = true;
      break;
    }
    const std::uint64_t call = io_uring_cqe_get_data64(completion);
    if (call < queued) results[call / kCallsPerFile][call % kCallsPerFile] = completion->res;
    io_uring_cqe_seen(ring, completion);
    ++done;
  }
  if (lost) {
    // The kernel did not take the whole batch, or its answers cannot be had: the ring is let go,
    // which closes whatever its table still holds, and what was made is counted below as ever.
    ring_.reset();
  }

  std::size_t made = 0;
  while (made < count && results[made][kOpen] == 0 &&
         results[made][kWrite] == static_cast<int>(files[made].text.size()) &&
         results[made][kClose] == 0) {
    ++made;
  }
  if (made < count && ring_ && results[made][kOpen] == 0 && results[made][kClose] != 0) {
    // Made but cut off at its write: its slot still holds it.
    io_uring_sqe* close = io_uring_get_sqe(ring);
    if (close != nullptr) {
      io_uring_prep_close_direct(close, static_cast<unsigned>(made));
      io_uring_sqe_set_data64(close, std::numeric_limits<std::uint64_t>::max());
      io_uring_cqe* completion = nullptr;
      int waited = io_uring_submit_and_wait(ring, 1);
      while (waited == -EINTR) waited = io_uring_submit_and_wait(ring, 1);
      if (waited >= 0 && io_uring_peek_cqe(ring, &completion) == 0) {
        io_uring_cqe_seen(ring, completion);
      } else {
        ring_.reset();
      }
    } else {
      ring_.reset();
    }
  }
  return made;
}

}  // namespace klonyx
