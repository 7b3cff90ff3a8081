// SPDX-License-Identifier: MIT
// The system calls of an erase and what they tell the engine: each failure the erase must tell
// apart (a name gone, a name taken, no room, a refusal) on real files, with the system's reason.
#include "platform/erase_steps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"

using namespace klonyx;

namespace {

namespace fs = std::filesystem;

// A temporary folder, open as an erase holds the folder of its file.
struct OpenFolder {
  TempDir tree;
  UniqueFd folder{::open(tree.Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

std::string Reason(const SystemReason& reason) {
  return SystemReasonText(reason);
}

TEST(EraseSteps, NameChangesTellWhyTheyFailed) {
  using Call = std::function<NameChange(int folder)>;
  const Call move_aside = [](int folder) { return MoveAside(folder, "b", ".hidden"); };
  const Call move_back = [](int folder) { return MoveBack(folder, ".hidden", "b"); };
  const Call remove = [](int folder) { return RemoveName(folder, "b"); };
  const struct Case {
    const char* what;
    const char* file;       // written, "": none
    const char* other;      // written too, "": none
    bool folder_b;          // "b" is a folder
    int renames_fail_with;  // renames without replacing fail with this, 0: they do not
    Call call;
    NameFault fault;
    int error;          // the system's reason, 0: done
    const char* after;  // the one name holding the file's bytes afterwards, "": none
  } kCases[] = {
      {"move aside", "b", "", false, 0, move_aside, NameFault::kNone, 0, ".hidden"},
      {"move aside onto a taken name", "b", ".hidden", false, 0, move_aside, NameFault::kNameTaken,
       EEXIST, "b"},
      {"move aside a name gone", "", "", false, 0, move_aside, NameFault::kGone, ENOENT, ""},
      {"move aside with no room", "b", "", false, ENOSPC, move_aside, NameFault::kNoRoom, ENOSPC,
       "b"},
      {"move aside refused", "b", "", false, EROFS, move_aside, NameFault::kRefused, EROFS, "b"},
      {"move aside where renames replace", "b", ".hidden", false, EINVAL, move_aside,
       NameFault::kNameTaken, EEXIST, "b"},
      {"move back", ".hidden", "", false, 0, move_back, NameFault::kNone, 0, "b"},
      {"move back onto a taken name", ".hidden", "b", false, 0, move_back, NameFault::kNameTaken,
       EEXIST, ".hidden"},
      {"move back onto a taken name where renames replace", ".hidden", "b", false, EINVAL,
       move_back, NameFault::kNameTaken, EEXIST, ".hidden"},
      {"remove", "b", "", false, 0, remove, NameFault::kNone, 0, ""},
      {"remove a name gone", "", "", false, 0, remove, NameFault::kGone, ENOENT, ""},
      {"remove a folder's name", "", "", true, 0, remove, NameFault::kRefused, EISDIR, ""},
  };
  for (const Case& c : kCases) {
    OpenFolder at;
    ASSERT_TRUE(at.folder.valid());
    if (*c.file != '\0') at.tree.Write(c.file, "the file");
    if (*c.other != '\0') at.tree.Write(c.other, "another file");
    if (c.folder_b) at.tree.Mkdir("b");
    renames_without_replacing_fail_with = c.renames_fail_with;
    const NameChange change = c.call(at.folder.get());
    renames_without_replacing_fail_with = 0;
    EXPECT_EQ(change.fault, c.fault) << c.what;
    EXPECT_EQ(change.done(), c.error == 0) << c.what;
    EXPECT_EQ(change.reason, SystemReason::FromErrno(c.error))
        << c.what << ": " << Reason(change.reason);
    int holding = 0;
    for (const char* name : {"b", ".hidden"}) {
      if (fs::is_regular_file(at.tree.Path(name)) &&
          ReadFileBytes(at.tree.Path(name)) == "the file") {
        ++holding;
        EXPECT_STREQ(name, c.after) << c.what;
      }
    }
    EXPECT_EQ(holding, *c.after != '\0' ? 1 : 0) << c.what;
    // A taken name is never replaced.
    if (*c.other != '\0') {
      EXPECT_EQ(ReadFileBytes(at.tree.Path(c.other)), "another file") << c.what;
    }
  }
}

TEST(EraseSteps, ANameIsLookedAtAsItStands) {
  using Kind = NameLook::Kind;
  OpenFolder at;
  ASSERT_TRUE(at.folder.valid());
  at.tree.Write("file", "bytes");
  at.tree.Mkdir("folder");
  fs::create_symlink("file", at.tree.Path("link"));
  fs::create_symlink("missing", at.tree.Path("broken"));
  fs::create_symlink("folder", at.tree.Path("link-to-folder"));
  ASSERT_EQ(::mkfifo(at.tree.Path("fifo").c_str(), 0600), 0);
  const struct Case {
    const char* name;
    Kind kind;
    int error;
  } kCases[] = {
      {"file", Kind::kRegularFile, 0},     {"link", Kind::kRegularFile, 0},
      {"broken", Kind::kOther, 0},         {"folder", Kind::kOther, 0},
      {"link-to-folder", Kind::kOther, 0}, {"fifo", Kind::kOther, 0},
      {"missing", Kind::kGone, ENOENT},    {"file/within", Kind::kRefused, ENOTDIR},
  };
  struct stat file {};
  ASSERT_EQ(::stat(at.tree.Path("file").c_str(), &file), 0);
  for (const Case& c : kCases) {
    const NameLook look = LookAtName(at.folder.get(), c.name);
    EXPECT_EQ(look.kind, c.kind) << c.name;
    EXPECT_EQ(look.reason, SystemReason::FromErrno(c.error)) << c.name;
    if (c.kind != Kind::kRegularFile) continue;
    // The file is the one the name leads to; the entry is the name's own, a link's when it is one.
    EXPECT_TRUE(look.file.Key() == FileKey::Of(file)) << c.name;
    EXPECT_EQ(look.entry.Key() == look.file.Key(), std::string(c.name) == "file") << c.name;
  }
}

TEST(EraseSteps, AFileIsOpenedOnlyAsItWasCompared) {
  using Kind = OpenedAsCompared::Kind;
  OpenFolder at;
  ASSERT_TRUE(at.folder.valid());
  at.tree.Write("file", "bytes");
  ASSERT_EQ(::mkfifo(at.tree.Path("fifo").c_str(), 0600), 0);
  FileIdentity compared;
  ASSERT_TRUE(StatFile(at.tree.Path("file"), compared));
  FileIdentity edited = compared;
  ++edited.modified_nanoseconds;
  const struct Case {
    const char* name;
    FileIdentity compared;
    Kind kind;
    int error;
  } kCases[] = {
      {"file", compared, Kind::kOpened, 0},
      {"file", edited, Kind::kChanged, 0},
      {"missing", compared, Kind::kChanged, 0},
      {"fifo", compared, Kind::kChanged, 0},  // never opened: no writer sees a reader
      {"file/within", compared, Kind::kRefused, ENOTDIR},
  };
  for (const Case& c : kCases) {
    const OpenedAsCompared opened = OpenAsCompared(at.folder.get(), c.name, c.compared);
    EXPECT_EQ(opened.kind, c.kind) << c.name;
    EXPECT_EQ(opened.file.valid(), c.kind == Kind::kOpened) << c.name;
    EXPECT_EQ(opened.reason, SystemReason::FromErrno(c.error)) << c.name;
  }
}

TEST(EraseSteps, AReadLeaseIsNotTakenOnAFileOpenForWriting) {
  TempDir tree;
  const std::string path = tree.Write("file", "bytes");
  const UniqueFd reading(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reading.valid());
  {
    const UniqueFd writing(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writing.valid());
    EXPECT_EQ(TakeReadLeaseOn(reading.get()), ReadLease::kOpenForWriting);
  }
  const ReadLease lease = TakeReadLeaseOn(reading.get());
  if (lease == ReadLease::kNotHad) GTEST_SKIP() << "no leases on this file system";
  EXPECT_EQ(lease, ReadLease::kTaken);
}

// The window names the system's reason in the system's words, a line per reason in the order of
// the reasons' codes.
TEST(EraseSteps, SystemReasonsAreNamedAndOrderedAsTheSystemGivesThem) {
  for (const int error : {EACCES, EROFS, EPERM, EIO}) {
    EXPECT_EQ(SystemReasonText(SystemReason::FromErrno(error)), std::strerror(error));
  }
  EXPECT_LT(SystemReason::FromErrno(EACCES), SystemReason::FromErrno(EROFS));
  EXPECT_EQ(SystemReason(), SystemReason::FromErrno(0));
}

}  // namespace
