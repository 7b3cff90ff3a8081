// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file_reasons.h"
#include "platform/file_system.h"

namespace klonyx {

// Opens regular files for reading exactly as OpenRegularForReading does, a batch at a time. Where
// the kernel offers io_uring, the handles that open nothing are made, and closed, for the whole
// batch in one call each: entering the kernel once per call is much of what opening a small file
// costs. The handle's status and its reopen through /proc are plain calls: the ring cannot finish
// either without handing it to a worker thread of the kernel, whose wakes cost more than the
// calls, and it walks the /proc path twice. One opener serves one thread.
class BatchedOpener {
 public:
  static constexpr std::size_t kMaxBatch = 64;
  static constexpr std::size_t kMaxBatchBytes = 1 << 20;  // of one batch of reads

  using Opened = OpenedFile;

  BatchedOpener();
  ~BatchedOpener();
  BatchedOpener(const BatchedOpener&) = delete;
  BatchedOpener& operator=(const BatchedOpener&) = delete;

  // Opens each of `names` (at most kMaxBatch of them); `opened` gets one entry per name, in order.
  // False when they were not opened that way: the ring cannot be set up (an old kernel, a sandbox
  // that forbids it) or failed, or a file ran out of descriptors. Nothing is held open then, and
  // the caller opens them one at a time, so running out happens where it would without batches.
  bool Open(std::span<const EntryName> names, std::vector<Opened>& opened);

  // One read of ReadAt: `size` bytes at `offset` of `fd` into `buffer`, of a file that had
  // `known_size` bytes when opened. `got` is what ReadAt returns for it.
  struct Read {
    int fd;
    char* buffer;
    std::size_t size;
    std::uint64_t offset;
    std::uint64_t known_size;
    long got = -1;
  };
  // Makes every read of `reads` (any number), a batch of pread calls of at most kMaxBatchBytes at
  // a time where the ring is set up; a read the batch left short of both `size` and `known_size` is
  // finished by ReadAt. `between_batches` runs after each batch, or each read made on its own.
  void ReadAll(std::span<Read> reads, const std::function<void()>& between_batches);

  // The ring is set up and in use.
  bool Batched();

 private:
  struct Ring;
  class RingPool;
  bool OpenInRing(std::span<const EntryName> names, std::vector<Opened>& opened);

  bool tried_ring_ = false;
  std::unique_ptr<Ring> ring_;
};

}  // namespace klonyx
