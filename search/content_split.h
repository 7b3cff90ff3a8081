// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/batched_open.h"
#include "platform/file_system.h"
#include "platform/view_devices.h"
#include "search/comparison_pass.h"
#include "search/held_files.h"
#include "search/search_host.h"

struct XXH3_state_s;  // xxHash's streaming state, kept out of this header

namespace klonyx {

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
// share its class without being read. Files of different sizes as opened never share a class.
//
// The bucket is split into partitions: members whose contents agree so far. A partition no larger
// than the files that may be held open is read in lockstep, block by block: the first block, then
// the last, then the middle; it is split wherever the contents differ, and a file alone in its
// partition is not read any further, so every byte is read at most once.
//
// A larger partition is read one file at a time, each opened, read and closed in turn: each file's
// first and last blocks are read together, then the middle, and at each turn the files are split
// by a strong hash of what was read. A file alone with its hash differs from all the others; every
// set of equal hashes is then compared byte for byte (small sets in lockstep, larger ones against
// one file of the set), so the hash only decides which files are compared. A file found under
// another identity when it is opened again, or whose size or modification time changed while it
// was read, matches nothing.
//
// When the process may hold fewer files than hoped, partitions are read in smaller turns instead:
// running out of descriptors never costs a match.
class ContentSplitter {
 public:
  // `held`: the files splitters on other threads hold, when there are any.
  ContentSplitter(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits,
                  HeldFiles* held = nullptr);
  ~ContentSplitter();
  ContentSplitter(const ContentSplitter&) = delete;
  ContentSplitter& operator=(const ContentSplitter&) = delete;

  // How the i-th record of a bucket is named for opening (decoded); asked for when the file is
  // opened, so a bucket of a million records holds no copy of their paths.
  using NameOf = std::function<klonyx::EntryName(std::size_t)>;

  // Splits the `count` records of one bucket, in list order; `scan_size` is the size the scan saw
  // (it only sizes the reads). Fills one verdict per record; classes are numbered from 0 to
  // ClassCount() - 1.
  void Split(std::size_t count, const NameOf& name_of, std::uint64_t scan_size,
             std::vector<ContentVerdict>& verdicts);
  int ClassCount() const { return next_class_; }

  // How many files all splitters together may hold open: the process's limit, less what the rest
  // of the program needs.
  static std::size_t OpenFilesAllowed();

 private:
  static constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();

  // The bucket one call of Split works on, handed down for the length of the call.
  struct Bucket {
    const NameOf& name_of;
    std::uint64_t scan_size;
  };
  // A file of the bucket; what it was when first opened is the verdict of its first name.
  struct Member {
    std::uint32_t path = 0;  // its first name in the bucket
    klonyx::UniqueFd fd;     // held only while the member's partition is read
    bool locked = false;     // no one else holds the file: fd holds it, or a splitter of ours
    bool noted = false;      // fd holds it, noted in held_
    int content_class = ContentVerdict::kMatchesNothing;
  };
  // How far beyond its offset the hashes of a partition's members agree.
  enum class Hashed { kNothing, kLastBlock, kAll };
  // Members of one size whose contents agree on [0, offset) and on [end, size).
  struct Partition {
    std::vector<std::uint32_t> members;
    std::uint64_t offset = 0;
    std::uint64_t end = kOpenEnd;  // kOpenEnd: nothing past offset compared yet
    std::uint64_t size = 0;        // every member's size as opened
    Hashed hashed = Hashed::kNothing;
  };
  // The hash of bytes of a file: `length` of them, read from the ranges asked for up to where each
  // was asked to stop or the file ended.
  struct RangeHash {
    std::uint64_t length = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
  };
  // Members by inode: an open-addressing table, at most half full, of member indexes plus one
  // (0: empty). A member costs 8 bytes in it, not a node of a hash map: a bucket may hold
  // millions of files.
  struct InodeIndex {
    std::vector<std::uint32_t> slots;
    std::size_t count = 0;
  };
  // A member of a partition read in turns, by the hash of a range of its bytes.
  struct HashedMember {
    std::uint64_t size;  // as opened
    RangeHash hash;
    std::uint32_t member;
    auto Key() const { return std::tie(size, hash.length, hash.high, hash.low); }
  };
  // A member's last read: `size` bytes at `data`.
  struct Reading {
    std::uint32_t member;
    const char* data;
    long size;
  };
  // What a partition's next lockstep read covers, and what the partitions it splits into know then.
  struct Step {
    std::uint64_t from = 0;
    std::size_t length = 0;
    Partition next;                // offset, end and size of the partitions that agree on the step
    bool ends_when_short = false;  // files that ended within the step are equal to their end
  };

  // Forgets the last bucket's members and partitions.
  void StartBucket();
  // Gives back the memory a large bucket's members took, here and in the helper.
  void ReleaseLargeBucket();
  // A second thread is worth starting for a large bucket.
  bool HelperWanted() const;
  // Runs `helper_work` on a thread of its own while `own_work` runs here, then waits for it,
  // letting events run; rethrows what either failed with.
  void RunWithHelper(const std::function<void()>& helper_work,
                     const std::function<void()>& own_work);
  // Settles the partitions pending: reads them until each is a class of equal files or a file
  // alone.
  void SettlePending(const Bucket& bucket);
  // Settles the partition pending last, which may leave others pending.
  void SettleNext(const Bucket& bucket);
  // Settles them on two threads: the helper takes up to half of the members, in whole partitions.
  void SettleWithHelper(const Bucket& bucket);
  // On the helper: settles `partitions` of the members made for it.
  void SettleHandedOver(const Bucket& bucket, std::vector<Partition> partitions);

  // The first reads of a bucket, each file opened in turn; a file that cannot be opened matches
  // nothing. `member_of` tells, per record, the member that stands for its file.
  //   small enough to hold open: files are held, in partitions of equal size, for lockstep reads;
  void OpenToHold(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                  std::vector<std::int32_t>& member_of);
  //   too large, of files no larger than a first chunk: each read whole and kept;
  void ReadWholeInTurns(const Bucket& bucket, std::size_t chunk,
                        std::vector<ContentVerdict>& verdicts,
                        std::vector<std::int32_t>& member_of);
  //   too large, of larger files: each file's first and last blocks hashed together, half of them
  //   by the helper where there is one.
  void HashHeadsInTurns(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                        std::vector<std::int32_t>& member_of);
  // Hashes the heads of the records [from, to) into `hashed`, one for each member of this
  // splitter made meanwhile; how many.
  std::size_t HashHeads(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                        std::vector<std::int32_t>& member_of, std::size_t from, std::size_t to,
                        std::span<HashedMember> hashed);
  // How much of a file of `size` bytes its head is: its first block, or all of it when small.
  std::size_t HeadLength(std::uint64_t size) const;
  // Where the last block hashed with a head of `size` bytes starts; 0 when none is.
  std::uint64_t LastBlockWithHead(std::uint64_t size) const;
  // Opens each file of the records [from, to) in turn and, for each new member, calls `read` while
  // it is open.
  void ReadEachInTurn(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                      std::vector<std::int32_t>& member_of,
                      const std::function<void(Member&, std::uint32_t)>& read, std::size_t from = 0,
                      std::size_t to = SIZE_MAX);
  // Opens the path-th record's file; the index of a new member holding it open, or -1 when it
  // could not be opened or is a member already met under another name, which then stands for it.
  std::int32_t OpenMember(const Bucket& bucket, std::uint32_t path,
                          std::vector<ContentVerdict>& verdicts,
                          std::vector<std::int32_t>& member_of, InodeIndex& by_inode);
  // Opens a record's file for reading when it is a regular file; sets out_of_files_.
  klonyx::UniqueFd Open(const Bucket& bucket, std::size_t path, struct stat& info);
  // While it lives, the files of paths below `until` are opened a batch ahead of the one asked
  // for; it closes those left unused.
  class OpeningAhead {
   public:
    OpeningAhead(ContentSplitter& splitter, std::size_t until) : splitter_(splitter) {
      splitter_.ahead_until_ = until;
      splitter_.opened_ahead_.clear();
    }
    ~OpeningAhead() {
      splitter_.ahead_until_ = 0;
      splitter_.opened_ahead_.clear();
    }
    OpeningAhead(const OpeningAhead&) = delete;
    OpeningAhead& operator=(const OpeningAhead&) = delete;

   private:
    ContentSplitter& splitter_;
  };
  // While files are opened one after another, hands over the path-th record's file as it was
  // opened with a batch of those after it; false when it was not opened that way, and it is then
  // opened on its own.
  bool TakeOpenedAhead(const Bucket& bucket, std::size_t path, klonyx::UniqueFd& file,
                       struct stat& info, int& error);
  // Closes `members` and lowers how many files are held open at once: the process hit its limit.
  void HoldFewerFiles(std::span<const std::uint32_t> members);
  // The member that is the file `identity` under another name, or -1.
  std::int32_t MemberFor(const klonyx::FileIdentity& identity, const InodeIndex& by_inode) const;
  // Adds the member `index` to `by_inode`.
  void IndexMember(std::uint32_t index, InodeIndex& by_inode) const;
  // Its open file is still the file it was when opened: same size and modification time.
  bool StillAsOpened(const Member& member) const;
  // Opens the member's file again, only if it is still the file first opened; `lock`: held
  // exclusively too.
  bool Reopen(const Bucket& bucket, Member& member, bool lock);
  // Reads up to `size` bytes at `offset`: fewer only at the end of the file. -1 on a read error.
  long Read(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::uint64_t known_size);
  // Holds the member's open file exclusively, if no other program holds it.
  bool Lock(Member& member);
  void Close(Member& member);
  void CloseAll();
  std::size_t LargestBlock(std::size_t files) const;
  std::size_t LockstepBlock(std::size_t files, std::uint64_t offset, std::uint64_t size) const;
  std::size_t FirstChunk(std::size_t files, std::uint64_t scan_size) const;
  static std::size_t FitToSize(std::size_t block, std::uint64_t offset, std::uint64_t size);
  // Where a partition's last block starts; its offset when the last block is not read on its own.
  std::uint64_t LastBlockStart(const Partition& partition, std::size_t last_block) const;

  Step NextStep(const Partition& partition) const;
  void ReadInLockstep(const Bucket& bucket, Partition& partition);
  void HashInTurns(const Bucket& bucket, Partition& partition);
  void CompareInTurns(const Bucket& bucket, Partition& partition);
  // Reads `batch` in lockstep with `first` from the partition's offset on; moves each member of the
  // batch to `equal` or `differ`, or drops it. False when `first` could not be read.
  bool CompareWithFirst(Member& first, std::span<const std::uint32_t> batch,
                        const Partition& partition, std::vector<std::uint32_t>& equal,
                        std::vector<std::uint32_t>& differ);
  // Hashes [from, to) of an open file (fewer bytes at its end); false on a read error.
  bool HashRange(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t known_size,
                 RangeHash& hash);
  // Adds [from, to) of an open file (fewer bytes at its end) to the hash being taken, counting the
  // bytes in `length`; false on a read error.
  bool HashMore(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t known_size,
                std::uint64_t& length);
  // Ends the hash being taken, keeping as many of its bits as the limits ask.
  void TakeDigest(RangeHash& hash) const;
  // Gives each set of members of equal size and hash a partition like `like`; a lone member differs
  // from every other. Of heads, those whose last block was hashed with them are marked so.
  enum class Of { kRanges, kHeads };
  void SplitByHash(std::vector<HashedMember>& hashed, const Partition& like, Of of = Of::kRanges);
  void SplitReadings(const Step& step);
  // Groups readings_ of equal length, file size and bytes: grouped_ lists them group after group,
  // each group ending at the next entry of group_ends_.
  void GroupEqualReadings();
  // Few readings: each is compared with the first reading of every group found so far.
  void GroupFewReadings();
  // Many: those equal to the first found with memcmp; the others sorted by length and hash, each
  // run of equal hashes settled with memcmp.
  void GroupManyReadings();
  bool EqualReadings(std::uint32_t a, std::uint32_t b) const;
  // Gives `members` a class of their own and closes them.
  void Finish(std::span<const std::uint32_t> members);
  // Splits `members` of `partition` that share nothing more than its first member's class into a
  // partition of its own, or finishes a lone one.
  void Continue(std::vector<std::uint32_t> members, const Partition& partition, Hashed hashed);
  // Lets the host's events run: after every open and read, and every so many blocks hashed.
  void Breathe() { host_.ProcessMessages(); }

  SearchHost& host_;
  SearchStats& stats_;
  HeldFiles* const held_;
  const ComparisonLimits limits_;
  std::size_t max_open_;       // files held open at once; lowered when the process runs out
  bool out_of_files_ = false;  // the last open failed for want of file descriptors
  klonyx::ViewDevices views_;  // which devices the files opened lie on are views

  // What the members' files were when first opened: the verdicts of the bucket being split.
  const klonyx::FileIdentity& IdentityOf(const Member& member) const {
    return (*verdicts_)[member.path].identity;
  }

  const std::vector<ContentVerdict>* verdicts_ = nullptr;  // of the bucket being split
  std::vector<Member> members_;
  std::vector<Partition> pending_;
  // A pass in turns opens its files a batch ahead: paths from ahead_from_ are in opened_ahead_.
  klonyx::BatchedOpener opener_;
  std::vector<klonyx::BatchedOpener::Opened> opened_ahead_;
  std::size_t ahead_from_ = 0;
  std::size_t ahead_until_ = 0;  // paths below it are opened in batches; 0: each on its own
  // Memory that grows as needed and is kept for the next bucket.
  class Scratch {
   public:
    char* Get(std::size_t size);  // at least `size` bytes, contents left as they are

   private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
  };
  Scratch blocks_;  // the blocks of a partition read in lockstep, or of first blocks read in turns
  Scratch hash_block_;  // what is being hashed
  std::vector<Reading> readings_;
  std::vector<klonyx::BatchedOpener::Read> reads_;  // a lockstep read, one per member read
  std::vector<std::uint32_t> read_members_;         // the member of each of reads_
  std::vector<std::uint32_t> grouped_;
  std::vector<std::size_t> group_ends_;
  struct HashStateFree {
    void operator()(XXH3_state_s* state) const;
  };
  std::unique_ptr<XXH3_state_s, HashStateFree> hash_state_;
  int next_class_ = 0;

  // Settles part of a large bucket on a thread of its own; made when first needed.
  QuietHost quiet_host_;
  SearchStats helper_stats_;
  std::unique_ptr<ContentSplitter> helper_;
};

}  // namespace klonyx
