// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/comparison_pass.h"
#include "search/search_host.h"

// What reading told about one record of a bucket.
struct ContentVerdict {
  static constexpr int kMatchesNothing = -1;

  // Records of one class hold equal content; a file that could not be opened or read, or that
  // changed identity while it was read, matches nothing.
  int content_class = kMatchesNothing;
  // fstat of the file as it was opened for reading (valid whenever the open succeeded).
  klonyx::FileIdentity identity;
};

// Splits the files of one bucket (records of equal size) into classes of equal content.
//
// Each distinct file (device and inode) is opened once and, once it is equal to another file so
// far, held exclusively: a file another process holds is left out. Further names of a file share
// its class without being read. The files are
// read in lockstep, block by block, and split wherever their contents part; a file alone in its
// part is not read any further, so every byte is read at most once. A bucket of more files than
// may be held open at once is narrowed chunk by chunk, each file opened, read and closed in turn,
// until its parts are small enough; a file found under another identity when it is opened again
// matches nothing.
class ContentSplitter {
 public:
  ContentSplitter(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits)
      : host_(host), stats_(stats), limits_(limits) {}

  // `paths`: the decoded paths of one bucket's records in list order; `scan_size`: the size the
  // scan saw (it only sizes the reads). Fills one verdict per path; classes are numbered from 0 to
  // ClassCount() - 1.
  void Split(const std::vector<std::string>& paths, std::uint64_t scan_size,
             std::vector<ContentVerdict>& verdicts);
  int ClassCount() const { return next_class_; }

 private:
  struct Member {
    std::uint32_t path = 0;  // its first name in the bucket
    klonyx::FileIdentity identity;
    klonyx::UniqueFd fd;  // held only while the member's part is read in lockstep
    bool locked = false;  // fd holds the file exclusively
    int content_class = ContentVerdict::kMatchesNothing;
  };
  // Members whose contents agree on [0, offset), none of them ended before offset.
  struct Part {
    std::vector<std::uint32_t> members;
    std::uint64_t offset = 0;
  };
  // A member's last read: `size` bytes at `data`.
  struct Reading {
    std::uint32_t member;
    const char* data;
    long size;
  };

  void OpenMembers(const std::vector<std::string>& paths, std::vector<std::int32_t>& member_of,
                   std::vector<ContentVerdict>& verdicts);
  bool Reopen(Member& member);
  // Reads up to `size` bytes at `offset`: fewer only at the end of the file. -1 on a read error.
  long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
              std::uint64_t known_size);
  void Close(Member& member);
  std::size_t LockstepBlock(std::size_t files, std::uint64_t offset) const;
  std::size_t NarrowingChunk(std::size_t files, std::uint64_t offset) const;
  std::size_t FitToSize(std::size_t block, std::uint64_t offset) const;
  char* Buffer(std::size_t size);  // at least `size` bytes, contents left as they are

  void ReadInLockstep(Part& part);
  void Narrow(Part& part);
  void SplitReadings(std::size_t requested, std::uint64_t next_offset);
  void GroupEqualReadings(std::vector<std::vector<std::uint32_t>>& groups);
  void Finish(const std::vector<std::uint32_t>& members);

  SearchHost& host_;
  SearchStats& stats_;
  const ComparisonLimits limits_;
  const std::vector<std::string>* paths_ = nullptr;
  std::uint64_t scan_size_ = 0;

  std::vector<Member> members_;
  std::vector<Part> pending_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_ = 0;
  std::vector<Reading> readings_;
  int next_class_ = 0;
};
