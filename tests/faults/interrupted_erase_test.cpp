// SPDX-License-Identifier: MIT
// An erase at its edges: a source that goes while its copy is compared, a program killed or told
// to end midway, a move back that fails, a duplicate another program writes or locks, and file
// systems that cannot rename without replacing or have no room. Afterwards every user file is
// under its own name, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_search.h"
#include "mounts.h"
#include "platform/end_requests.h"
#include "platform/erase_records.h"
#include "platform/instance_folder.h"
#include "platform/paths.h"

using namespace klonyx;

namespace {

namespace fs = std::filesystem;
using Kind = EraseOutcome::Kind;

constexpr std::size_t kBlock = 1 << 20;  // the largest block an erase compares at once

std::string Content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>('a' + at % 23);
  return content;
}

// Every entry of `folder` with our hidden form, and every record file of `records`.
std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (IsHiddenName(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  }
  return names;
}
std::vector<std::string> Records(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (IsRecordName(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  }
  return names;
}

// A source and its copy remembered as one compared group, without a search (no threads, so a
// child of fork may erase), and an instance folder for the erase records.
struct Pair {
  TempDir tree;
  TempDir instances;  // the folder of every instance's folder
  std::string records_folder = instances.Mkdir("7");
  UniqueFd records;
  std::string content;
  std::string source;
  std::string duplicate;
  ComparedFiles compared;

  explicit Pair(std::size_t size = 4) : content(Content(size)) {
    source = tree.Write("s/a", content);
    duplicate = tree.Write("d/b", content);
    for (const std::string* path : {&source, &duplicate}) {
      FileIdentity identity;
      FileIdentity folder;
      EXPECT_TRUE(StatPath(*path, identity));
      EXPECT_TRUE(StatPath(ExtractFilePath(*path), folder));
      compared.Remember(*path, identity, folder.Key(), 0);
    }
    FileKey key;
    records = OpenFolder(records_folder, key);
    compared.RecordErasesIn(records.get());
  }
  EraseOutcome Erase(const CompareProgress& progress = {}) const {
    return compared.Erase(duplicate, source, progress);
  }
  std::string DuplicateFolder() const { return ExtractFilePath(duplicate); }
  // The duplicate under its own name byte for byte, nothing of ours left beside it.
  void ExpectDuplicateBack(const std::string& what) const {
    EXPECT_EQ(ReadFileBytes(duplicate), content) << what;
    EXPECT_TRUE(HiddenNames(DuplicateFolder()).empty()) << what;
  }
};

// The four ways a source's name stops naming the compared source.
enum class SourceGoes { kRemoved, kRenamedOver, kLink, kFolder };

void MakeSourceGo(SourceGoes how, const Pair& pair) {
  const std::string& source = pair.source;
  switch (how) {
    case SourceGoes::kRemoved:
      ASSERT_EQ(::unlink(source.c_str()), 0);
      break;
    case SourceGoes::kRenamedOver:
      // The same bytes under a new file: the copy would go and the compared source with it.
      ASSERT_EQ(::rename(pair.tree.Write("other", pair.content).c_str(), source.c_str()), 0);
      break;
    case SourceGoes::kLink:
      ASSERT_EQ(::rename(source.c_str(), pair.tree.Path("moved").c_str()), 0);
      ASSERT_EQ(::symlink(pair.tree.Write("x", pair.content).c_str(), source.c_str()), 0);
      break;
    case SourceGoes::kFolder:
      ASSERT_EQ(::unlink(source.c_str()), 0);
      ASSERT_EQ(::mkdir(source.c_str(), 0700), 0);
      break;
  }
}

// After the compare and again right before the unlink, the source's name must name the compared
// source: whether it goes while the copy is compared (read through descriptors) or at the moment
// after, the copy goes back under its name.
TEST(SourceStands, SourceGoneDuringOrAfterTheCompareKeepsTheCopy) {
  for (const SourceGoes how :
       {SourceGoes::kRemoved, SourceGoes::kRenamedOver, SourceGoes::kLink, SourceGoes::kFolder}) {
    for (const bool during_compare : {true, false}) {
      const std::string what = std::to_string(static_cast<int>(how)) +
                               (during_compare ? " during the compare" : " after the compare");
      Pair pair(3 * kBlock);
      bool done = false;
      const auto go = [&] {
        if (done) return;
        done = true;
        MakeSourceGo(how, pair);
      };
      pair.compared.between_steps = [&](EraseStep step) {
        if (!during_compare && step == EraseStep::kCompared) go();
      };
      const EraseOutcome outcome = pair.Erase([&](std::uint64_t) {
        if (during_compare) go();
      });
      EXPECT_TRUE(done) << what;
      EXPECT_EQ(outcome.kind, Kind::kSourceChanged) << what;
      pair.ExpectDuplicateBack(what);
      EXPECT_TRUE(Records(pair.records_folder).empty()) << what;
    }
  }
}

// A child of fork erases and is killed at `step`; returns once it is gone.
void EraseInChildKilledAt(Pair& pair, EraseStep step) {
  const pid_t child = ::fork();
  if (child == 0) {
    pair.compared.between_steps = [step](EraseStep now) {
      if (now == step) ::raise(SIGKILL);
    };
    pair.Erase();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << static_cast<int>(step);
}

// Killed at any step, the erase leaves its record; the next start (here the put back itself) finds
// the file under its name or erased, never under ours, and no record left.
TEST(InterruptedErase, KilledAtEveryStepLeavesNoFileUnderOurName) {
  for (const EraseStep step : {EraseStep::kNameChecked, EraseStep::kMovedAside,
                               EraseStep::kCompared, EraseStep::kRemoved}) {
    const int at = static_cast<int>(step);
    Pair pair;
    EraseInChildKilledAt(pair, step);
    EXPECT_EQ(Records(pair.records_folder).size(), 1u) << at;
    if (step == EraseStep::kMovedAside || step == EraseStep::kCompared) {
      EXPECT_EQ(HiddenNames(pair.DuplicateFolder()).size(), 1u) << at;
    }

    std::vector<std::string> left;
    EXPECT_TRUE(PutBackErasedFiles(pair.records.get(), left)) << at;
    EXPECT_TRUE(left.empty()) << at;
    EXPECT_TRUE(Records(pair.records_folder).empty()) << at;
    EXPECT_EQ(ReadFileBytes(pair.source), pair.content) << at;
    if (step == EraseStep::kRemoved) {
      EXPECT_FALSE(Exists(pair.duplicate)) << at;
      EXPECT_TRUE(HiddenNames(pair.DuplicateFolder()).empty()) << at;
    } else {
      pair.ExpectDuplicateBack(std::to_string(at));
    }
  }
}

// An instance killed midway is put back by the next one's search: through the folder of every
// instance's folder, whose lock nobody holds.
TEST(InterruptedErase, NextInstancePutsBackTheKilledOnesFiles) {
  Pair pair;
  EraseInChildKilledAt(pair, EraseStep::kMovedAside);
  ASSERT_EQ(HiddenNames(pair.DuplicateFolder()).size(), 1u);
  FileKey key;
  const UniqueFd instances = OpenFolder(pair.instances.Folder(), key);
  // Held by a running instance, its folder is left alone.
  ASSERT_EQ(::flock(pair.records.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(PutBackInterruptedErases(instances.get(), -1).empty());
  EXPECT_EQ(HiddenNames(pair.DuplicateFolder()).size(), 1u);
  ::flock(pair.records.get(), LOCK_UN);

  EXPECT_TRUE(PutBackInterruptedErases(instances.get(), -1).empty());
  pair.ExpectDuplicateBack("put back");
  EXPECT_TRUE(Records(pair.records_folder).empty());
}

// The whole way through the instance folders: a program killed while its copy is under our name
// leaves its record in its own instance folder; the next start puts the file back and clears that
// folder, and its close leaves nothing of ours.
TEST(InterruptedErase, NextStartPutsBackAndClearsTheKilledInstance) {
  TempDir runtime;
  ASSERT_EQ(::chmod(runtime.Folder().c_str(), 0700), 0);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.Folder().c_str(), 1);
  Pair pair;
  const pid_t child = ::fork();
  if (child == 0) {
    InstanceFolder own;
    pair.compared.RecordErasesIn(own.Descriptor());
    pair.compared.between_steps = [](EraseStep now) {
      if (now == EraseStep::kMovedAside) ::raise(SIGKILL);
    };
    pair.Erase();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(HiddenNames(pair.DuplicateFolder()).size(), 1u);
  const std::string top = runtime.Path("klonyx");
  const std::string dead = top + "/" + std::to_string(child);
  ASSERT_EQ(Records(dead).size(), 1u);
  {
    InstanceFolder next;
    EXPECT_TRUE(next.LeftHidden().empty());
    pair.ExpectDuplicateBack("next start");
    EXPECT_FALSE(fs::exists(dead));
  }
  EXPECT_FALSE(fs::exists(top));
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// A file put back never replaces one that took its name meanwhile: it stays under our name, the
// caller hears where, once.
TEST(InterruptedErase, PutBackNeverReplacesAFileThatTookTheName) {
  Pair pair;
  EraseInChildKilledAt(pair, EraseStep::kCompared);
  pair.tree.Write("d/b", "saved anew");
  std::vector<std::string> left;
  EXPECT_TRUE(PutBackErasedFiles(pair.records.get(), left));
  const std::vector<std::string> hidden = HiddenNames(pair.DuplicateFolder());
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(left, std::vector<std::string>{pair.DuplicateFolder() + hidden[0]});
  EXPECT_EQ(ReadFileBytes(pair.duplicate), "saved anew");
  EXPECT_EQ(ReadFileBytes(left.at(0)), pair.content);
  EXPECT_TRUE(Records(pair.records_folder).empty());
}

// Told to end (TERM, as a logout sends it) during the compare of a large copy, a program that
// catches end requests finishes the erase first; the request waits in its pipe.
TEST(InterruptedErase, EndRequestDuringTheCompareLetsTheEraseFinish) {
  Pair pair(8 * kBlock);
  const pid_t child = ::fork();
  if (child == 0) {
    const int requests = CatchEndRequests();
    bool sent = false;
    const EraseOutcome outcome = pair.Erase([&](std::uint64_t) {
      if (sent) return;
      sent = true;
      ::kill(::getpid(), SIGTERM);
    });
    char number = 0;
    const bool requested = ::read(requests, &number, 1) == 1 && number == SIGTERM;
    ::_exit(outcome.kind == Kind::kErased && requested ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "");
  EXPECT_FALSE(Exists(pair.duplicate));
  EXPECT_TRUE(HiddenNames(pair.DuplicateFolder()).empty());
  EXPECT_TRUE(Records(pair.records_folder).empty());
  EXPECT_EQ(ReadFileBytes(pair.source), pair.content);
}

// Makes the folder refuse new names; false when this system cannot.
bool MakeUnwritable(const std::string& folder, bool unwritable) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), unwritable ? 0555 : 0755) == 0;
  // Root writes any folder whatever its mode; an immutable one not.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  const bool made = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags = unwritable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                     ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) ::close(fd);
  return made;
}

// Each way the move back fails (the name taken, the folder no longer writable) leaves the file
// under our name, said in the outcome with why; erased again, it is kept again (its row stays),
// and once the way is clear the put back returns it.
TEST(InterruptedErase, FailedMoveBackSaysWhereAndWhyAndIsPutBackLater) {
  for (const bool name_taken : {true, false}) {
    const std::string what = name_taken ? "name taken" : "folder unwritable";
    Pair pair;
    bool refused = false;
    pair.compared.between_steps = [&](EraseStep step) {
      if (step != EraseStep::kCompared) return;
      AgeFile(pair.source);  // the copy must stay
      if (name_taken) {
        pair.tree.Write("d/b", "saved anew");
      } else {
        refused = MakeUnwritable(pair.DuplicateFolder(), true);
      }
    };
    const EraseOutcome outcome = pair.Erase();
    if (!name_taken && !refused) GTEST_SKIP() << "this file system cannot refuse new names";
    EXPECT_EQ(outcome.kind, Kind::kSourceChanged) << what;
    const std::vector<std::string> hidden = HiddenNames(pair.DuplicateFolder());
    ASSERT_EQ(hidden.size(), 1u) << what;
    EXPECT_EQ(outcome.kept_as, pair.DuplicateFolder() + hidden[0]) << what;
    EXPECT_EQ(outcome.move_back.fault, name_taken ? NameFault::kNameTaken : NameFault::kRefused)
        << what;
    EXPECT_EQ(outcome.move_back.reason,
              SystemReason::FromErrno(name_taken ? EEXIST : (::geteuid() == 0 ? EPERM : EACCES)))
        << what;
    EXPECT_EQ(ReadFileBytes(outcome.kept_as), pair.content) << what;
    EXPECT_EQ(Records(pair.records_folder).size(), 1u) << what;
    pair.compared.between_steps = {};
    const EraseOutcome again = pair.Erase();
    EXPECT_TRUE(again.Kept()) << what;
    EXPECT_EQ(again.kept_as, outcome.kept_as) << what;

    if (name_taken) {
      ASSERT_EQ(::unlink(pair.duplicate.c_str()), 0);
    } else {
      ASSERT_TRUE(MakeUnwritable(pair.DuplicateFolder(), false));
    }
    EXPECT_TRUE(PutBackInterruptedErases(-1, pair.records.get()).empty()) << what;
    pair.ExpectDuplicateBack(what);
  }
}

// A child process that holds `path` as `how` says until told to let go.
class Holder {
 public:
  enum How { kOpenForWriting, kLocked };
  Holder(const std::string& path, How how) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), how == kOpenForWriting ? O_WRONLY : O_RDONLY);
      if (fd < 0 || (how == kLocked && ::flock(fd, LOCK_EX) != 0)) ::_exit(1);
      char byte = 1;
      ::write(ready[1], &byte, 1);
      ::read(release[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  ~Holder() {
    ::close(release_);
    ::waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
};

// A duplicate another program holds open for writing or locked stays, untouched under its name;
// let go, it is erased.
TEST(HeldDuplicate, OpenForWritingOrLockedByAnotherProgramStays) {
  for (const Holder::How how : {Holder::kOpenForWriting, Holder::kLocked}) {
    Pair pair;
    {
      const Holder holder(pair.duplicate, how);
      EXPECT_FALSE(pair.compared.SafeToErase(pair.duplicate, pair.source)) << how;
      EXPECT_EQ(pair.Erase().kind, Kind::kHeld) << how;
      pair.ExpectDuplicateBack(std::to_string(how));
      EXPECT_TRUE(Records(pair.records_folder).empty()) << how;
    }
    EXPECT_TRUE(pair.compared.SafeToErase(pair.duplicate, pair.source)) << how;
    EXPECT_EQ(pair.Erase().kind, Kind::kErased) << how;
    EXPECT_FALSE(Exists(pair.duplicate)) << how;
  }
}

// Whether this process holds a read lease on a descriptor open on `path`; false once it is broken.
bool LeasedHere(const std::string& path) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) != path) continue;
    const int fd = std::stoi(entry.path().filename().string());
    if (::fcntl(fd, F_GETLEASE) == F_RDLCK) return true;
  }
  return false;
}

// Another program that opens the duplicate for writing while it is compared breaks the lease:
// the erase stops, the file goes back under its name, and the writer's open goes through.
TEST(HeldDuplicate, OpenedForWritingDuringTheCompareStays) {
  Pair pair(3 * kBlock);
  pid_t writer = -1;
  const EraseOutcome outcome = pair.Erase([&](std::uint64_t) {
    if (writer != -1) return;
    const std::string hidden = pair.DuplicateFolder() + HiddenNames(pair.DuplicateFolder()).at(0);
    if (!LeasedHere(hidden)) GTEST_SKIP() << "no leases on this file system";
    writer = ::fork();
    if (writer == 0) {
      // Another program: none of the erase's descriptors, which would keep the lease alive.
      ::close_range(3, ~0U, 0);
      const int fd = ::open(hidden.c_str(), O_WRONLY);  // waits for the lease to go
      ::_exit(fd >= 0 ? 0 : 1);
    }
    // Until the kernel begins to break the lease for the writer.
    for (int wait = 0; wait < 10000 && LeasedHere(hidden); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  if (writer == -1) return;
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_EQ(outcome.kind, Kind::kHeld);
  pair.ExpectDuplicateBack("lease broken");
}

// Where the system cannot rename without replacing (FUSE) the erase still goes, and a file kept
// still goes back without replacing one that took its name. Where it has no room to move a name
// (a full btrfs) the name itself goes after the same checks, and a source gone at the last check
// keeps it.
TEST(NoReplaceRename, RefusedOrNoRoomErasesAndKeepsAsEverywhere) {
  for (const int refusal : {EINVAL, ENOSPC}) {
    const std::string what = std::strerror(refusal);
    {
      Pair pair;
      renames_without_replacing_fail_with = refusal;
      EXPECT_EQ(pair.Erase().kind, Kind::kErased) << what;
      EXPECT_FALSE(Exists(pair.duplicate)) << what;
      EXPECT_EQ(ReadFileBytes(pair.source), pair.content) << what;
      EXPECT_TRUE(HiddenNames(pair.DuplicateFolder()).empty()) << what;
      renames_without_replacing_fail_with = 0;
    }
    for (const bool name_taken : {false, true}) {
      if (refusal == ENOSPC && name_taken) continue;  // never moved, never put back
      Pair pair;
      renames_without_replacing_fail_with = refusal;
      pair.compared.between_steps = [&](EraseStep step) {
        if (step != EraseStep::kCompared) return;
        AgeFile(pair.source);
        if (name_taken) pair.tree.Write("d/b", "saved anew");
      };
      const EraseOutcome outcome = pair.Erase();
      renames_without_replacing_fail_with = 0;
      EXPECT_EQ(outcome.kind, Kind::kSourceChanged) << what;
      if (name_taken) {
        EXPECT_EQ(ReadFileBytes(pair.duplicate), "saved anew") << what;
        EXPECT_EQ(outcome.move_back.fault, NameFault::kNameTaken) << what;
        EXPECT_EQ(ReadFileBytes(outcome.kept_as), pair.content) << what;
      } else {
        pair.ExpectDuplicateBack(what);
      }
    }
  }
}

// On a real FUSE file system (mergerfs over one branch) two copies within the mount are erased
// like anywhere, through the move that cannot replace a file.
TEST(NoReplaceRename, CopiesWithinAFuseMountAreErased) {
  FaultSearch search;
  TempDir branch;
  branch.Write("a", "same");
  branch.Write("b", "same");
  const std::string view = search.tree.Mkdir("view");
  const Mount mount({"mergerfs", branch.Path("").substr(0, branch.Folder().size() - 1), view},
                    view);
  if (!mount.mounted()) GTEST_SKIP() << mount.refusal();
  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  const std::string duplicate = search.DuplicatePaths(0).at(0);
  EXPECT_EQ(search.compared.Erase(duplicate, search.SourcePath(0)).kind, Kind::kErased);
  EXPECT_FALSE(Exists(duplicate));
  EXPECT_EQ(ReadFileBytes(search.SourcePath(0)), "same");
  EXPECT_TRUE(HiddenNames(view).empty());
}

// The scan never takes a file under one of our hidden names for a user's: it would become the
// source of its group, and the user's remaining name its duplicate.
TEST(InterruptedErase, ScanLeavesOutOurHiddenNames) {
  FaultSearch search;
  search.tree.Write("a", "same");
  search.tree.Write(NewHiddenName(), "same");
  search.tree.Write(".klonyx-erasing-notours", "same");  // not of our form: the user's own
  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  EXPECT_EQ(
      search.GroupPaths(0),
      (std::set<std::string>{search.tree.Path("a"), search.tree.Path(".klonyx-erasing-notours")}));
}

// Hidden names carry a random part: no other program can aim a file at the next one.
TEST(InterruptedErase, HiddenNamesAreNotGuessable) {
  const std::string first = NewHiddenName();
  const std::string second = NewHiddenName();
  EXPECT_TRUE(IsHiddenName(first));
  EXPECT_NE(first, second);
  const std::string stem = ".klonyx-erasing-" + std::to_string(::getpid()) + "-";
  ASSERT_TRUE(first.starts_with(stem));
  EXPECT_EQ(first.size() - stem.size(), 16u);
  // Not a count: the two differ in more than their last digits.
  EXPECT_NE(first.substr(stem.size(), 12), second.substr(stem.size(), 12));
}

// A record is read back as written, and anything else is not a record.
TEST(EraseRecords, ReadBackAsWrittenAndNothingElse) {
  const EraseRecord record{{1, 2}, "/a\nb/", {3, 4}, NewHiddenName(), "c\nd"};
  const std::optional<EraseRecord> read = ParseRecord(RecordText(record));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->folder, record.folder);
  EXPECT_EQ(read->folder_path, record.folder_path);
  EXPECT_EQ(read->file, record.file);
  EXPECT_EQ(read->hidden_name, record.hidden_name);
  EXPECT_EQ(read->name, record.name);
  const std::string text = RecordText(record);
  EXPECT_FALSE(ParseRecord(text.substr(0, text.size() - 1)));                // cut short
  EXPECT_FALSE(ParseRecord(RecordText({{1, 2}, "/a/", {3, 4}, "b", "c"})));  // not our name
  EXPECT_FALSE(ParseRecord(RecordText({{1, 2}, "/a/", {3, 4}, NewHiddenName(), "../c"})));
}

}  // namespace
