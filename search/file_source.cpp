// SPDX-License-Identifier: MIT
#include "file_source.h"

#include <algorithm>

namespace klonyx {

namespace {

// The hash an inode is placed by in an InodeIndex: inode numbers often run in sequence, so their
// bits are mixed.
std::size_t InodeHash(ino_t inode) {
  std::uint64_t mixed = static_cast<std::uint64_t>(inode) * 0x9E3779B97F4A7C15ull;
  mixed ^= mixed >> 29;
  return static_cast<std::size_t>(mixed);
}

// A file that serves bytes past its size as opened grows while it is read, or lies on a file
// system that does not know its size (proc reports 0): what it holds cannot be compared, and it
// matches nothing.
bool ServedPastSize(std::uint64_t offset, long got, std::uint64_t known_size) {
  return got > 0 && offset + static_cast<std::uint64_t>(got) > known_size;
}

// Why a file is left out that could not be opened for `reason`.
PassedOver OpenFailure(klonyx::FileReason reason) {
  switch (reason) {
    case klonyx::FileReason::kGone:
      return PassedOver::kGone;
    case klonyx::FileReason::kNotRegular:
      return PassedOver::kSpecial;
    default:
      return PassedOver::kUnreadable;
  }
}

}  // namespace

FileSource::FileSource(SearchHost& host, SearchStats& stats, HeldFiles* held, std::size_t max_open,
                       const std::function<void(int)>& after_each_read)
    : host_(host),
      stats_(stats),
      held_(held),
      after_each_read_(after_each_read),
      max_open_(max_open) {}

FileSource::~FileSource() {
  End(false);
}

void FileSource::Start(const NameOf& name_of, ContentVerdicts& verdicts) {
  End(false);  // a split that failed may have left files open
  members_.clear();
  name_of_ = &name_of;
  verdicts_ = &verdicts;
}

void FileSource::End(bool release) {
  OpenAheadUntil(0);
  for (Member& member : members_) Close(member);
  if (release) members_ = std::vector<Member>();
}

std::int32_t FileSource::OpenMember(std::uint32_t record, std::vector<std::int32_t>& member_of,
                                    InodeIndex& by_inode) {
  klonyx::FileIdentity identity;
  klonyx::UniqueFd file = Open(record, identity);
  if (!file.valid()) {
    (*verdicts_)[record].why = failure_;
    return -1;
  }
  identity.on_view = views_.OnView(identity.device, file.get());
  (*verdicts_)[record].identity = identity;
  // A further name of a file met before shares its verdict; it is not read again.
  if (const std::int32_t known = MemberFor((*verdicts_)[record].identity, by_inode); known >= 0) {
    member_of[record] = known;
    return -1;
  }
  const auto index = static_cast<std::uint32_t>(members_.size());
  member_of[record] = static_cast<std::int32_t>(index);
  Member& member = members_.emplace_back();
  member.record = record;
  member.fd = std::move(file);
  IndexMember(index, by_inode);
  return static_cast<std::int32_t>(index);
}

void FileSource::ReadEachInTurn(std::vector<std::int32_t>& member_of,
                                const std::function<void(Member&, std::uint32_t)>& read,
                                std::size_t from, std::size_t to, const StopFlag* stop) {
  InodeIndex by_inode;
  to = std::min(to, member_of.size());
  by_inode.Reserve(to - std::min(from, to));
  OpenAheadUntil(to);
  for (auto record = static_cast<std::uint32_t>(from); record < to && !Raised(stop); ++record) {
    const std::int32_t index = OpenMember(record, member_of, by_inode);
    if (index < 0) continue;
    Member& member = members_[static_cast<std::size_t>(index)];
    read(member, static_cast<std::uint32_t>(index));
    LetGo(member);
  }
  OpenAheadUntil(0);
}

std::uint32_t FileSource::AddMember(std::uint32_t record, PassedOver why) {
  Member& member = members_.emplace_back();
  member.record = record;
  member.why = why;
  return static_cast<std::uint32_t>(members_.size() - 1);
}

std::int32_t FileSource::MemberFor(const klonyx::FileIdentity& identity,
                                   const InodeIndex& by_inode) const {
  const std::uint32_t* found = by_inode.Find(InodeHash(identity.inode), [&](std::uint32_t entry) {
    return IdentityOf(members_[entry - 1]).SameFile(identity);
  });
  return found != nullptr ? static_cast<std::int32_t>(*found - 1) : -1;
}

void FileSource::IndexMember(std::uint32_t index, InodeIndex& by_inode) const {
  by_inode.Insert(
      InodeHash(IdentityOf(members_[index]).inode), index + 1,
      [this](std::uint32_t entry) { return InodeHash(IdentityOf(members_[entry - 1]).inode); });
}

void FileSource::OpenAheadUntil(std::size_t until) {
  ahead_until_ = until;
  ahead_from_ = 0;
  opened_ahead_.clear();
}

klonyx::UniqueFd FileSource::Open(std::size_t record, klonyx::FileIdentity& identity) {
  klonyx::OpenedFile opened;
  if (!TakeOpenedAhead(record, opened)) opened = klonyx::OpenRegularFile((*name_of_)(record));
  out_of_files_ = !opened.file.valid() && opened.reason == klonyx::FileReason::kTooManyOpen;
  if (!opened.file.valid()) failure_ = OpenFailure(opened.reason);
  if (opened.file.valid()) ++stats_.files_opened;
  identity = opened.identity;
  WaitIfHeld();
  return std::move(opened.file);
}

bool FileSource::TakeOpenedAhead(std::size_t record, klonyx::OpenedFile& taken) {
  // A pass opens its files in order; one it goes back to is opened on its own.
  if (record >= ahead_until_ || record < ahead_from_) return false;
  if (record - ahead_from_ >= opened_ahead_.size()) {
    std::vector<klonyx::EntryName> names;
    for (std::size_t next = record;
         next < ahead_until_ && names.size() < klonyx::BatchedOpener::kMaxBatch; ++next) {
      names.push_back((*name_of_)(next));
    }
    if (!opener_.Open(names, opened_ahead_)) {
      ahead_until_ = 0;  // the rest of this pass opens each file on its own
      return false;
    }
    ahead_from_ = record;
    // Asking costs a call per file: not when the batch's first file shows the cache holds them.
    const auto first = std::find_if(opened_ahead_.begin(), opened_ahead_.end(),
                                    [](const auto& opened) { return opened.file.valid(); });
    if (fetch_ahead_ != 0 && first != opened_ahead_.end() &&
        !klonyx::StartIsCached(first->file.get())) {
      for (const klonyx::BatchedOpener::Opened& opened : opened_ahead_) {
        if (opened.file.valid())
          klonyx::FetchAhead(opened.file.get(),
                             std::min<std::uint64_t>(
                                 fetch_ahead_, static_cast<std::uint64_t>(opened.identity.size)));
      }
    }
  }
  klonyx::BatchedOpener::Opened& opened = opened_ahead_[record - ahead_from_];
  // One handed over already is left with neither a file nor a reason.
  if (!opened.file.valid() && opened.reason == klonyx::FileReason::kNone) return false;
  taken = std::move(opened);
  opened.file.reset();
  opened.reason = klonyx::FileReason::kNone;
  return true;
}

bool FileSource::Reopen(Member& member, bool lock) {
  klonyx::FileIdentity now;
  klonyx::UniqueFd file = Open(member.record, now);
  if (!file.valid()) {
    member.why = failure_;
    return false;
  }
  // Another file under the name now, or this one changed: what was read says nothing about it.
  if (!IdentityOf(member).Unchanged(now)) {
    member.why = PassedOver::kChanged;
    return false;
  }
  member.fd = std::move(file);
  if (lock && !Lock(member)) {
    Close(member);
    return false;
  }
  return true;
}

bool FileSource::Lock(Member& member) {
  if (member.locked) return true;
  if (held_ == nullptr) {
    member.locked = klonyx::LockExclusively(member.fd.get()) == klonyx::FileReason::kNone;
  } else {
    const HeldFiles::Outcome outcome = held_->Hold(member.fd.get(), IdentityOf(member).Key());
    member.noted = outcome == HeldFiles::Outcome::kHeld;
    member.locked = outcome != HeldFiles::Outcome::kHeldByOthers;
  }
  if (!member.locked) member.why = PassedOver::kLocked;
  return member.locked;
}

void FileSource::Close(Member& member) {
  // What was read of a file counts only if the file is still as opened once it was read.
  if (member.unchecked && member.fd.valid() && member.why == PassedOver::kNone)
    StillAsOpened(member);
  LetGo(member);
}

void FileSource::LetGo(Member& member) {
  member.unchecked = false;
  if (member.noted) {
    held_->Release(member.fd, IdentityOf(member).Key());
  } else {
    if (member.locked && held_ == nullptr && member.fd.valid())
      klonyx::LetGoOfLock(member.fd.get());
    member.fd.reset();
  }
  member.locked = false;
  member.noted = false;
}

bool FileSource::StillAsOpened(Member& member) {
  member.unchecked = false;
  klonyx::FileIdentity now;
  if (klonyx::StatOpen(member.fd.get(), now) && IdentityOf(member).Unchanged(now)) return true;
  member.why = PassedOver::kChanged;
  return false;
}

void FileSource::HoldFewerFiles(std::span<const std::uint32_t> members) {
  std::size_t held = 0;
  for (const std::uint32_t index : members) {
    if (members_[index].fd.valid()) ++held;
    Close(members_[index]);
  }
  max_open_ = std::max<std::size_t>(1, std::min(max_open_, held) / 2);
}

long FileSource::Read(Member& member, char* buffer, std::size_t size, std::uint64_t offset) {
  const std::uint64_t known_size = SizeOf(member);
  const long got = klonyx::ReadAt(member.fd.get(), buffer, size, offset, known_size);
  if (after_each_read_) after_each_read_(member.fd.get());
  member.unchecked = true;
  if (got > 0) stats_.bytes_read += static_cast<std::uint64_t>(got);
  WaitIfHeld();
  if (got < 0) member.why = PassedOver::kUnreadable;
  if (!ServedPastSize(offset, got, known_size)) return got;
  member.why = PassedOver::kUnknownSize;
  return -1;
}

void FileSource::ReadTogether(std::span<const std::uint32_t> members, std::uint64_t from,
                              std::size_t length, char* buffer, std::vector<Reading>& readings) {
  reads_.clear();
  for (const std::uint32_t index : members) {
    Member& member = members_[index];
    reads_.push_back(
        {member.fd.get(), buffer + reads_.size() * length, length, from, SizeOf(member)});
  }
  opener_.ReadAll(reads_, [this] { WaitIfHeld(); });
  readings.clear();
  for (std::size_t at = 0; at < reads_.size(); ++at) {
    klonyx::BatchedOpener::Read& read = reads_[at];
    Member& member = members_[members[at]];
    if (after_each_read_) after_each_read_(read.fd);
    member.unchecked = true;
    if (read.got > 0) stats_.bytes_read += static_cast<std::uint64_t>(read.got);
    if (read.got < 0) member.why = PassedOver::kUnreadable;
    if (ServedPastSize(read.offset, read.got, read.known_size)) {
      member.why = PassedOver::kUnknownSize;
      read.got = -1;
    }
    if (read.got < 0) {
      Close(member);
      continue;
    }
    readings.push_back(Reading{members[at], read.buffer, read.got});
  }
}

}  // namespace klonyx
