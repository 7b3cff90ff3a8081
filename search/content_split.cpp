// SPDX-License-Identifier: MIT
#include "content_split.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_map>

namespace {

// Only tells equal blocks from different ones quickly; equality is always settled by memcmp.
std::uint64_t BlockHash(const char* data, std::size_t size) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ size;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 29;
  }
  for (; at < size; ++at) hash = (hash ^ static_cast<unsigned char>(data[at])) * 0x100000001B3ULL;
  return hash;
}

// Up to this many readings are grouped by comparing each with the groups found so far.
constexpr std::size_t kDirectGrouping = 16;

}  // namespace

void ContentSplitter::Split(std::size_t count, const PathOf& path_of, std::uint64_t scan_size,
                            std::vector<ContentVerdict>& verdicts) {
  path_of_ = &path_of;
  verdicts_ = &verdicts;
  scan_size_ = scan_size;
  members_.clear();
  pending_.clear();
  next_class_ = 0;
  verdicts.assign(count, ContentVerdict{});

  std::vector<std::int32_t> member_of(count, -1);
  OpenMembers(count, member_of);
  while (!pending_.empty()) {
    Part part = std::move(pending_.back());
    pending_.pop_back();
    if (part.members.size() <= 1) {
      Finish(part.members);
    } else if (part.members.size() <= max_open_) {
      ReadInLockstep(part);
    } else {
      Narrow(part);
    }
  }

  for (std::size_t path = 0; path < count; ++path) {
    if (member_of[path] >= 0)
      verdicts[path].content_class = members_[member_of[path]].content_class;
  }
}

klonyx::UniqueFd ContentSplitter::Open(std::size_t path, struct stat& info) {
  host_.ProcessMessages();
  int error = 0;
  klonyx::UniqueFd file = klonyx::OpenRegularForReading((*path_of_)(path), info, error);
  out_of_files_ = !file.valid() && (error == EMFILE || error == ENFILE);
  if (file.valid()) ++stats_.files_opened;
  return file;
}

void ContentSplitter::HoldFewerFiles(std::span<const std::uint32_t> members) {
  std::size_t held = 0;
  for (const std::uint32_t index : members) {
    if (members_[index].fd.valid()) ++held;
    Close(members_[index]);
  }
  max_open_ = std::max<std::size_t>(1, std::min(max_open_, held) / 2);
}

std::int32_t ContentSplitter::MemberFor(const klonyx::FileIdentity& identity,
                                        std::unordered_multimap<ino_t, std::uint32_t>& by_inode) {
  const auto [first, last] = by_inode.equal_range(identity.inode);
  for (auto known = first; known != last; ++known) {
    if (Identity(members_[known->second]).SameFile(identity))
      return static_cast<std::int32_t>(known->second);
  }
  return -1;
}

void ContentSplitter::OpenMembers(std::size_t count, std::vector<std::int32_t>& member_of) {
  std::vector<ContentVerdict>& verdicts = *verdicts_;
  // A bucket larger than what may be held open is narrowed by its first chunk right away, each
  // file read and closed in turn.
  bool hold_open = count <= max_open_;
  const std::size_t chunk = NarrowingChunk(count, 0);
  char* buffer = hold_open ? nullptr : Buffer(count * chunk);
  readings_.clear();
  Part whole;
  std::unordered_multimap<ino_t, std::uint32_t> member_by_inode;
  for (std::uint32_t path = 0; path < count; ++path) {
    struct stat info {};
    klonyx::UniqueFd file = Open(path, info);
    if (!file.valid() && out_of_files_ && hold_open) {
      // The process may hold fewer files than hoped: let go of this bucket's and read it in turns.
      HoldFewerFiles(whole.members);
      hold_open = false;
      file = Open(path, info);
    }
    if (!file.valid()) continue;
    verdicts[path].identity = klonyx::FileIdentity::Of(info);
    // A further name of a file met before shares its verdict; it is not read again.
    if (const std::int32_t known = MemberFor(verdicts[path].identity, member_by_inode);
        known >= 0) {
      member_of[path] = known;
      continue;
    }
    const std::uint32_t index = static_cast<std::uint32_t>(members_.size());
    member_of[path] = static_cast<std::int32_t>(index);
    member_by_inode.emplace(info.st_ino, index);
    Member& member = members_.emplace_back();
    member.path = path;
    if (buffer == nullptr) {
      // Locked only once it shares a part after its first block: a file that differs from all the
      // others at once matches nothing whether or not someone else holds it.
      if (hold_open) member.fd = std::move(file);
      whole.members.push_back(index);
      continue;
    }
    if (!klonyx::HoldExclusively(file.get())) continue;
    char* slot = buffer + readings_.size() * chunk;
    const long got = Read(file.get(), slot, chunk, 0, info.st_size);
    member.fd = std::move(file);
    if (got >= 0 && StillAsOpened(member)) readings_.push_back(Reading{index, slot, got});
    Close(member);
  }
  if (buffer == nullptr) {
    pending_.push_back(std::move(whole));
  } else {
    SplitReadings(chunk, chunk);
  }
}

bool ContentSplitter::StillAsOpened(const Member& member) const {
  klonyx::FileIdentity now;
  return klonyx::StatOpen(member.fd.get(), now) && Identity(member).Unchanged(now);
}

std::size_t ContentSplitter::LockstepBlock(std::size_t files, std::uint64_t offset) const {
  const std::size_t largest =
      std::min(limits_.block_size, std::max<std::size_t>(1, limits_.lockstep_budget / files));
  const std::size_t grown = static_cast<std::size_t>(std::min<std::uint64_t>(offset, largest));
  return FitToSize(std::max(grown, std::min(limits_.first_block, largest)), offset);
}

std::size_t ContentSplitter::NarrowingChunk(std::size_t files, std::uint64_t offset) const {
  // Small chunks for a large part keep the memory held bounded; parts shrink as they split, and
  // their chunks grow. Like the lockstep blocks, they start at the first block and grow with the
  // offset, so a file that differs early is not read far past its difference.
  const std::size_t largest =
      std::clamp(limits_.narrowing_budget / files, limits_.min_narrowing_chunk,
                 std::max(limits_.block_size, limits_.min_narrowing_chunk));
  const std::size_t grown = static_cast<std::size_t>(std::min<std::uint64_t>(offset, largest));
  return FitToSize(std::max(grown, std::min(limits_.first_block, largest)), offset);
}

std::size_t ContentSplitter::FitToSize(std::size_t block, std::uint64_t offset) const {
  // One byte past the size the scan saw lets a file of that size end within the block. Past that
  // size, a file that has grown since is read on in full blocks.
  if (offset > scan_size_) return std::max<std::size_t>(1, block);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(scan_size_ - offset + 1, 1, std::max<std::size_t>(1, block)));
}

void ContentSplitter::Close(Member& member) {
  member.fd.reset();
  member.locked = false;
}

char* ContentSplitter::Buffer(std::size_t size) {
  if (size > buffer_size_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(size);
    buffer_size_ = size;
  }
  return buffer_.get();
}

bool ContentSplitter::Reopen(Member& member) {
  struct stat info {};
  klonyx::UniqueFd file = Open(member.path, info);
  if (!file.valid()) return false;
  // Another file under the name now, or this one changed: what was read says nothing about it.
  if (!Identity(member).Unchanged(klonyx::FileIdentity::Of(info))) return false;
  if (!klonyx::HoldExclusively(file.get())) return false;
  member.fd = std::move(file);
  member.locked = true;
  return true;
}

long ContentSplitter::Read(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                           std::uint64_t known_size) {
  const long got = klonyx::ReadAt(fd, buffer, size, offset, known_size);
  if (got > 0) stats_.bytes_read += static_cast<std::uint64_t>(got);
  host_.ProcessMessages();
  return got;
}

void ContentSplitter::ReadInLockstep(Part& part) {
  const std::size_t block = LockstepBlock(part.members.size(), part.offset);
  char* buffer = Buffer(part.members.size() * block);
  readings_.clear();
  for (const std::uint32_t index : part.members) {
    Member& member = members_[index];
    if (!member.fd.valid() && !Reopen(member)) {
      if (!out_of_files_) continue;
      // Fewer files may be held than this part has: it is read again, in smaller turns.
      HoldFewerFiles(part.members);
      pending_.push_back(std::move(part));
      return;
    }
    char* slot = buffer + readings_.size() * block;
    const long got = Read(member.fd.get(), slot, block, part.offset,
                          static_cast<std::uint64_t>(Identity(member).size));
    if (got < 0) {
      Close(member);
      continue;
    }
    readings_.push_back(Reading{index, slot, got});
  }
  SplitReadings(block, part.offset + block);
}

void ContentSplitter::Narrow(Part& part) {
  const std::size_t chunk = NarrowingChunk(part.members.size(), part.offset);
  char* buffer = Buffer(part.members.size() * chunk);
  readings_.clear();
  for (const std::uint32_t index : part.members) {
    Member& member = members_[index];
    if (!Reopen(member)) continue;
    char* slot = buffer + readings_.size() * chunk;
    const long got = Read(member.fd.get(), slot, chunk, part.offset,
                          static_cast<std::uint64_t>(Identity(member).size));
    if (got >= 0 && StillAsOpened(member)) readings_.push_back(Reading{index, slot, got});
    Close(member);
  }
  SplitReadings(chunk, part.offset + chunk);
}

void ContentSplitter::SplitReadings(std::size_t requested, std::uint64_t next_offset) {
  GroupEqualReadings();
  std::size_t start = 0;
  for (const std::size_t end : group_ends_) {
    const std::span<const std::uint32_t> group(grouped_.data() + start, end - start);
    start = end;
    const long size = readings_[group.front()].size;
    if (group.size() == 1) {  // unique: no other file of the bucket holds this content
      const std::uint32_t member = readings_[group.front()].member;
      Finish(std::span<const std::uint32_t>(&member, 1));
      continue;
    }
    std::vector<std::uint32_t> members;
    members.reserve(group.size());
    for (const std::uint32_t reading : group) {
      Member& member = members_[readings_[reading].member];
      // Equal so far to another file: from now on nobody else may hold it.
      if (member.fd.valid() && !member.locked) {
        if (!klonyx::HoldExclusively(member.fd.get())) {
          Close(member);
          continue;
        }
        member.locked = true;
      }
      members.push_back(readings_[reading].member);
    }
    // Files that ended together are equal to the end.
    if (members.size() <= 1 || size < static_cast<long>(requested)) {
      Finish(members);
    } else {
      pending_.push_back(Part{std::move(members), next_offset});
    }
  }
}

void ContentSplitter::GroupEqualReadings() {
  grouped_.clear();
  group_ends_.clear();
  auto equal = [this](std::uint32_t a, std::uint32_t b) {
    const Reading& first = readings_[a];
    const Reading& second = readings_[b];
    return first.size == second.size &&
           std::memcmp(first.data, second.data, static_cast<std::size_t>(first.size)) == 0;
  };
  if (readings_.size() <= kDirectGrouping) {
    // Few readings: each is compared with the first reading of every group found so far.
    std::uint32_t group_of[kDirectGrouping];
    std::uint32_t first_of[kDirectGrouping];
    std::uint32_t groups = 0;
    for (std::uint32_t reading = 0; reading < readings_.size(); ++reading) {
      std::uint32_t group = 0;
      while (group < groups && !equal(first_of[group], reading)) ++group;
      if (group == groups) first_of[groups++] = reading;
      group_of[reading] = group;
    }
    for (std::uint32_t group = 0; group < groups; ++group) {
      for (std::uint32_t reading = 0; reading < readings_.size(); ++reading) {
        if (group_of[reading] == group) grouped_.push_back(reading);
      }
      group_ends_.push_back(grouped_.size());
    }
    return;
  }
  // Many readings: sort by length and hash, then settle each run of equal hashes with memcmp.
  std::vector<std::tuple<long, std::uint64_t, std::uint32_t>> keyed;
  keyed.reserve(readings_.size());
  for (std::uint32_t reading = 0; reading < readings_.size(); ++reading) {
    if (reading % 1024 == 1023) host_.ProcessMessages();  // a large part takes a while to sort
    const Reading& read = readings_[reading];
    keyed.emplace_back(read.size, BlockHash(read.data, static_cast<std::size_t>(read.size)),
                       reading);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::uint32_t> run;
  std::vector<std::uint32_t> rest;
  for (std::size_t start = 0; start < keyed.size();) {
    host_.ProcessMessages();
    std::size_t end = start + 1;
    while (end < keyed.size() && std::get<0>(keyed[end]) == std::get<0>(keyed[start]) &&
           std::get<1>(keyed[end]) == std::get<1>(keyed[start])) {
      ++end;
    }
    run.clear();
    for (std::size_t at = start; at < end; ++at) run.push_back(std::get<2>(keyed[at]));
    // Equal hashes almost always mean equal blocks; whatever differs from the run's first
    // reading forms the next group.
    while (!run.empty()) {
      const std::uint32_t first = run.front();
      grouped_.push_back(first);
      rest.clear();
      for (std::size_t at = 1; at < run.size(); ++at) {
        if (equal(first, run[at])) {
          grouped_.push_back(run[at]);
        } else {
          rest.push_back(run[at]);
        }
      }
      group_ends_.push_back(grouped_.size());
      run.swap(rest);
    }
    start = end;
  }
}

void ContentSplitter::Finish(std::span<const std::uint32_t> members) {
  if (members.empty()) return;
  const int content_class = next_class_++;
  for (const std::uint32_t index : members) {
    Member& member = members_[index];
    // A file that changed while it was read matches nothing, whatever its blocks looked like. (A
    // file read in turns was checked after each read.)
    if (members.size() == 1 || !member.fd.valid() || StillAsOpened(member))
      member.content_class = content_class;
    Close(member);
  }
}
