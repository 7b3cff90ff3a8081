// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform/file_system.h"

namespace klonyx {

// Makes new files and writes each its whole text, many files to one call into the kernel: where
// io_uring is offered, the open, write and close of every file of a batch go to it in one chain,
// so that a file is made only once the one before it was made and written in full. Making a small
// file costs little more than entering the kernel for each of those three calls. One creator
// serves one thread.
class BatchedCreator {
 public:
  static constexpr std::size_t kMaxBatch = 64;

  struct NewFile {
    EntryName at;
    std::string_view text;
  };

  BatchedCreator();
  ~BatchedCreator();
  BatchedCreator(const BatchedCreator&) = delete;
  BatchedCreator& operator=(const BatchedCreator&) = delete;

  // Makes `files` (at most kMaxBatch) in their order, each with O_CREAT | O_EXCL | O_NOFOLLOW, and
  // writes its text, stopping at the first that could not be made new or written in full. Returns
  // how many from the front were made, written and closed. The one after them, when there is one,
  // is for the caller to make by other means: it may not have been made (its name exists already,
  // the folder refused it, the batch could not be run) or may hold part of its text; none after it
  // was touched.
  std::size_t Create(std::span<const NewFile> files);

  // The ring is set up and in use: Create makes files in batches.
  bool Batched();

 private:
  struct Ring;
  bool tried_ring_ = false;
  std::unique_ptr<Ring> ring_;
};

}  // namespace klonyx
