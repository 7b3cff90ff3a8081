// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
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
// Each distinct file (device and inode) is opened once and, as soon as it is equal to another file
// so far, held exclusively: a file another process holds is left out. Further names of a file
// share its class without being read. The files are read in lockstep, block by block, and split
// wherever their contents part; a file alone in its part is not read any further, so every byte is
// read at most once. A bucket of more files than may be held open at once is narrowed chunk by
// chunk, each file opened, read and closed in turn, until its parts are small enough; a file found
// under another identity when it is opened again, or whose size or modification time changed while
// it was read, matches nothing. When the process may hold fewer files than hoped, the bucket is
// read in smaller turns instead: running out of descriptors never costs a match.
class ContentSplitter {
 public:
  ContentSplitter(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits)
      : host_(host), stats_(stats), limits_(limits), max_open_(limits.max_open_files) {}

  // The decoded path of the i-th record of a bucket; asked for when the file is opened, so a
  // bucket of a million records holds no copy of their paths.
  using PathOf = std::function<std::string(std::size_t)>;

  // Splits the `count` records of one bucket, in list order; `scan_size` is the size the scan saw
  // (it only sizes the reads). Fills one verdict per record; classes are numbered from 0 to
  // ClassCount() - 1.
  void Split(std::size_t count, const PathOf& path_of, std::uint64_t scan_size,
             std::vector<ContentVerdict>& verdicts);
  int ClassCount() const { return next_class_; }

 private:
  struct Member {
    std::uint32_t path = 0;  // its first name in the bucket; its verdict holds its identity
    klonyx::UniqueFd fd;     // held only while the member's part is read in lockstep
    bool locked = false;     // fd holds the file exclusively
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

  void OpenMembers(std::size_t count, std::vector<std::int32_t>& member_of);
  // Opens the i-th record's file for reading when it is a regular file; sets out_of_files_.
  klonyx::UniqueFd Open(std::size_t path, struct stat& info);
  // Closes `members` and lowers how many files are held open at once: the process hit its limit.
  void HoldFewerFiles(std::span<const std::uint32_t> members);
  // The member that is the file `identity` under another name, or -1.
  std::int32_t MemberFor(const klonyx::FileIdentity& identity,
                         std::unordered_multimap<ino_t, std::uint32_t>& by_inode);
  // Its open file is still the file it was when opened: same size and modification time.
  bool StillAsOpened(const Member& member) const;
  const klonyx::FileIdentity& Identity(const Member& member) const {
    return (*verdicts_)[member.path].identity;
  }
  bool Reopen(Member& member);
  // Reads up to `size` bytes at `offset`: fewer only at the end of the file. -1 on a read error.
  long Read(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::uint64_t known_size);
  void Close(Member& member);
  std::size_t LockstepBlock(std::size_t files, std::uint64_t offset) const;
  std::size_t NarrowingChunk(std::size_t files, std::uint64_t offset) const;
  std::size_t FitToSize(std::size_t block, std::uint64_t offset) const;
  char* Buffer(std::size_t size);  // at least `size` bytes, contents left as they are

  void ReadInLockstep(Part& part);
  void Narrow(Part& part);
  void SplitReadings(std::size_t requested, std::uint64_t next_offset);
  // Groups readings_ of equal length and bytes: grouped_ lists them group after group, each
  // group ending at the next entry of group_ends_.
  void GroupEqualReadings();
  // Gives `members` a class of their own and closes them.
  void Finish(std::span<const std::uint32_t> members);

  SearchHost& host_;
  SearchStats& stats_;
  const ComparisonLimits limits_;
  std::size_t max_open_;       // files held open at once; lowered when the process runs out
  bool out_of_files_ = false;  // the last open failed for want of file descriptors
  const PathOf* path_of_ = nullptr;
  std::vector<ContentVerdict>* verdicts_ = nullptr;
  std::uint64_t scan_size_ = 0;

  std::vector<Member> members_;
  std::vector<Part> pending_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_ = 0;
  std::vector<Reading> readings_;
  std::vector<std::uint32_t> grouped_;
  std::vector<std::size_t> group_ends_;
  int next_class_ = 0;
};
