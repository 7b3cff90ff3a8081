// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ratio>
#include <span>
#include <vector>

#include "platform/batched_open.h"
#include "platform/file_reasons.h"
#include "platform/file_system.h"
#include "platform/stop_flag.h"
#include "platform/view_devices.h"
#include "search/content_verdicts.h"
#include "search/held_files.h"
#include "search/open_table.h"
#include "search/pass_values.h"
#include "search/scratch.h"
#include "search/search_host.h"

namespace klonyx {

// How the i-th record of a bucket is named for opening (decoded); asked for when the file is
// opened, so a bucket of a million records holds no copy of their names.
using NameOf = std::function<klonyx::EntryName(std::size_t)>;

// A distinct file of a bucket; what it was when first opened is the verdict of its first name.
struct Member {
  // The flags last: a large bucket holds a member per file, and so it takes 16 bytes, not 20.
  std::uint32_t record = 0;  // its first record, numbered within the bucket
  klonyx::UniqueFd fd;       // held only while the member's partition is read
  int content_class = ContentVerdict::kMatchesNothing;
  bool locked = false;     // no one else holds the file: fd holds it, or a splitter of ours
  bool noted = false;      // fd holds it, noted in the files held by all splitters
  bool unchecked = false;  // read since its identity was last checked
  PassedOver why = PassedOver::kNone;  // why it was last left out
};
static_assert(sizeof(Member) <= 16);

// A member's last read: `size` bytes at `data`.
struct Reading {
  std::uint32_t member;
  const char* data;
  long size;
};

// Members by inode: member indexes plus one (0: free). A member costs 8 bytes in it, not a node of
// a hash map: a bucket may hold millions of files. At most half full: looking up a file not met
// yet, the common case, compares it with the member of each slot it passes.
using InodeIndex = OpenTable<std::uint32_t, std::ratio<1, 2>>;

// The files of the bucket being split, and the only code that touches them: each is opened,
// reopened, locked, read, checked and closed here, with reasons of its own (PassedOver) for each
// that fails; what is read is counted, and a hold point is passed after each open and read. It
// also knows how many files may be open at once, which falls when the process runs out of
// descriptors.
//
// Every way of reading ends with one check: a member read since its identity was last checked is
// checked as it is closed, and left out as changed when its file is no longer what it was when
// first opened. Only a member whose bytes decide nothing (a head hashed, a reading alone) is let
// go without it.
class FileSource {
 public:
  // `after_each_read`: as ComparisonLimits::after_each_read, outliving this.
  FileSource(SearchHost& host, SearchStats& stats, HeldFiles* held, std::size_t max_open,
             const std::function<void(int)>& after_each_read);
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Starts a bucket named by `name_of`; `verdicts` receive what its files were when opened.
  void Start(const NameOf& name_of, ContentVerdicts& verdicts);
  // Closes every member; `release`: gives back the memory a large bucket's members took.
  void End(bool release);

  std::vector<Member>& Members() { return members_; }
  Member& operator[](std::uint32_t index) { return members_[index]; }
  // What the member's file was when first opened.
  const klonyx::FileIdentity& IdentityOf(const Member& member) const {
    return (*verdicts_)[member.record].identity;
  }
  // What the file of the bucket's `record` was when it was opened.
  const klonyx::FileIdentity& IdentityOfRecord(std::uint32_t record) const {
    return (*verdicts_)[record].identity;
  }
  std::uint64_t SizeOf(const Member& member) const {
    return static_cast<std::uint64_t>(IdentityOf(member).size);
  }

  // Opens the record's file; the index of a new member holding it open, or -1 when it
  // could not be opened or is a member already met under another name, which then stands for it.
  std::int32_t OpenMember(std::uint32_t record, std::vector<std::int32_t>& member_of,
                          InodeIndex& by_inode);
  // Opens each file of the records [from, to) in turn and, for each new member, calls `read` while
  // it is open, then lets it go: `read` closes one whose bytes decide. Ends early, the records
  // after it not opened, once `stop` is raised.
  void ReadEachInTurn(std::vector<std::int32_t>& member_of,
                      const std::function<void(Member&, std::uint32_t)>& read, std::size_t from,
                      std::size_t to, const StopFlag* stop = nullptr);
  // A member, not open, for the record's file, which was opened by another splitter.
  std::uint32_t AddMember(std::uint32_t record, PassedOver why = PassedOver::kNone);
  // The member that is the file `identity` under another name, or -1.
  std::int32_t MemberFor(const klonyx::FileIdentity& identity, const InodeIndex& by_inode) const;
  // Adds the member `index` to `by_inode`.
  void IndexMember(std::uint32_t index, InodeIndex& by_inode) const;
  // While a pass opens the files of records below `until` one after another, they are opened a
  // batch ahead of the one asked for; 0 ends it, closing those left unused.
  void OpenAheadUntil(std::size_t until);

  // Each of these notes in the member why it is left out when it fails.
  // Opens the member's file again, only if it is still the file first opened; `lock`: held
  // exclusively too.
  bool Reopen(Member& member, bool lock);
  // Holds the member's open file exclusively, if no other program holds it.
  bool Lock(Member& member);
  // Its open file is still the file it was when opened: same size and modification time. The
  // check after the last read; Close makes it when it is due.
  bool StillAsOpened(Member& member);
  // Closes the member's file, after the check of what was read of it since it was last checked:
  // member.why then tells whether it changed.
  void Close(Member& member);
  // Closes it without that check: what was read of it decides nothing.
  void LetGo(Member& member);
  // Closes `members` and lowers how many files are held open at once: the process hit its limit.
  void HoldFewerFiles(std::span<const std::uint32_t> members);

  // Reads up to `size` bytes at `offset` of the member's open file: fewer only at the end of its
  // size as opened. -1 on a read error, or when the file serves bytes past that size.
  long Read(Member& member, char* buffer, std::size_t size, std::uint64_t offset);
  // Reads `length` bytes at `from` of each of the open `members` together, in batches where the
  // system takes them so, into consecutive slots of `length` bytes at `buffer`: one reading per
  // member read, in order. A member that cannot be read, or serves bytes past its size as opened,
  // is closed and has none.
  void ReadTogether(std::span<const std::uint32_t> members, std::uint64_t from, std::size_t length,
                    char* buffer, std::vector<Reading>& readings);

  // When a batch of files is opened ahead, the system is asked to fetch this many of the first
  // bytes of each meanwhile (0: none).
  void SetFetchAhead(std::size_t bytes) { fetch_ahead_ = bytes; }
  std::size_t FetchAhead() const { return fetch_ahead_; }

  std::size_t MaxOpen() const { return max_open_; }
  void SetMaxOpen(std::size_t files) { max_open_ = files; }
  // The last open failed for want of file descriptors.
  bool OutOfFiles() const { return out_of_files_; }
  // The host's hold point: after every open and read, and every so many steps of a long loop.
  void WaitIfHeld() { host_.WaitIfHeld(); }

 private:
  // Opens a record's file for reading when it is a regular file; sets out_of_files_ and, when it
  // fails, failure_.
  klonyx::UniqueFd Open(std::size_t record, klonyx::FileIdentity& identity);
  // Hands over the record's file as it was opened with a batch of those after it; false
  // when it was not opened that way, and it is then opened on its own.
  bool TakeOpenedAhead(std::size_t record, klonyx::OpenedFile& taken);

  SearchHost& host_;
  SearchStats& stats_;
  HeldFiles* const held_;  // the files splitters on other threads hold, when there are any
  const std::function<void(int)>& after_each_read_;
  std::size_t max_open_;  // files held open at once; lowered when the process runs out
  bool out_of_files_ = false;
  std::size_t fetch_ahead_ = 0;
  PassedOver failure_ = PassedOver::kNone;  // why the last open failed
  klonyx::ViewDevices views_;               // which devices the files opened lie on are views

  const NameOf* name_of_ = nullptr;      // of the bucket being split
  ContentVerdicts* verdicts_ = nullptr;  // of the bucket being split
  std::vector<Member> members_;
  // A pass in turns opens its files a batch ahead: records from ahead_from_ are in opened_ahead_.
  klonyx::BatchedOpener opener_;
  std::vector<klonyx::BatchedOpener::Opened> opened_ahead_;
  std::vector<klonyx::BatchedOpener::Read> reads_;  // of ReadTogether
  std::size_t ahead_from_ = 0;
  std::size_t ahead_until_ = 0;  // records below it are opened in batches; 0: each on its own
};

}  // namespace klonyx
