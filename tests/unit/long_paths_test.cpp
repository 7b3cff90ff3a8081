// SPDX-License-Identifier: MIT
// Names and paths of PATH_MAX bytes or more, through every way the platform layer reaches a file
// by name: each must reach what the same path reached one name at a time reaches.
#include "platform/long_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/kernel_interfaces.h"
#include "support/deep_chain.h"
#include "support/temp_dir.h"

namespace klonyx {
namespace {

constexpr std::size_t kNameLength = 250;
constexpr std::size_t kLevels = 20;
const std::string kContent = "the file at the bottom";

// A chain of folders whose deepest paths are far beyond PATH_MAX, with at its bottom a file "f",
// a link "to-f" to it, a link "up" to the folder above, and a link "proc" to /proc; a file
// "plain" stands at level 3 and a link "via" at level 15 leads to the folder of level 16.
class LongPaths : public ::testing::Test {
 protected:
  LongPaths() {
    chain_.Write(kLevels, "f", kContent);
    chain_.Write(3, "plain", "not a folder");
    const UniqueFd bottom = chain_.Open(kLevels);
    EXPECT_EQ(::symlinkat("f", bottom.get(), "to-f"), 0);
    EXPECT_EQ(::symlinkat("..", bottom.get(), "up"), 0);
    EXPECT_EQ(::symlinkat("/proc", bottom.get(), "proc"), 0);
    EXPECT_EQ(::symlinkat(std::string(kNameLength, 'd').c_str(), chain_.Open(15).get(), "via"), 0);
    EXPECT_GT(Bottom().size(), PATH_MAX + 2 * kNameLength);
  }

  // The bottom folder, ending in '/'.
  std::string Bottom() const { return chain_.Folder(kLevels); }
  // What lies below the folder of `level`, down to the bottom: "ddd.../ddd.../".
  std::string Below(std::size_t level) const {
    return Bottom().substr(chain_.Folder(level).size());
  }
  // A path to the bottom file through "via", padded with slashes so that "via" ends the
  // longest leading piece the system takes.
  std::string LinkEndingAPiece() const {
    const std::string via = chain_.Folder(15);
    const std::size_t piece_end = PATH_MAX - 100;  // the next name's end lies beyond PATH_MAX
    EXPECT_LT(via.size() + 4, piece_end);
    return via + std::string(piece_end - via.size() - 4, '/') + "via/" + Below(16) + "f";
  }
  // The identity of what `path` leads to, reached one name at a time (links at its end too).
  static FileKey KeyByNames(const std::string& path) {
    struct stat info {};
    const UniqueFd handle = OpenByNames(path);
    EXPECT_TRUE(handle.valid()) << path.size();
    EXPECT_EQ(::fstatat(handle.get(), "", &info, AT_EMPTY_PATH), 0);
    return FileKey::Of(info);
  }

  TempDir dir_;
  DeepChain chain_{dir_.Folder(), kNameLength, kLevels};
};

TEST_F(LongPaths, EveryPathToTheFileReachesIt) {
  const std::string name(kNameLength, 'd');
  const FileKey file = KeyByNames(Bottom() + "f");
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"plain", Bottom() + "f"},
      {"a link on the way", chain_.Folder(15) + "via/" + Below(16) + "f"},
      // Slashes put the link last in the first piece, where a piece ends.
      {"a link where a piece ends", LinkEndingAPiece()},
      {"'..' on the way", chain_.Folder(12) + name + "/../" + Below(12) + "f"},
      // The run of slashes spans the place where the first piece is cut: the rest must not be
      // taken from the root.
      {"a run of slashes", chain_.Folder(15) + std::string(600, '/') + Below(15) + "f"},
      {"a link at the end", Bottom() + "to-f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.path.size(), PATH_MAX);
    struct stat info {};
    int error = 0;
    const UniqueFd read = OpenRegularForReading(c.path, info, error);
    ASSERT_TRUE(read.valid()) << std::strerror(error);
    EXPECT_EQ(FileKey::Of(info), file);
    std::string bytes;
    EXPECT_TRUE(ReadAll(read.get(), bytes));
    EXPECT_EQ(bytes, kContent);

    FileIdentity identity;
    ASSERT_TRUE(StatFile(c.path, identity));
    EXPECT_EQ(identity.Key(), file);
    EXPECT_TRUE(FileExists(c.path));
    ASSERT_TRUE(StatEntry(AT_FDCWD, c.path, Follow::kLinks, info));
    EXPECT_EQ(FileKey::Of(info), file);
    FileKey folder;
    EXPECT_FALSE(StatFolder(c.path, folder));
  }
  // Relative to an open folder, as the search names a file in a folder it holds.
  const UniqueFd root(::open(dir_.Folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  int error = 0;
  EXPECT_TRUE(OpenRegularForReading(root.get(), Below(0) + "f", info, error).valid()) << error;
  EXPECT_EQ(FileKey::Of(info), file);
}

TEST_F(LongPaths, ALinkAtTheEndIsFollowedOnlyWhenAsked) {
  struct stat info {};
  ASSERT_TRUE(StatEntry(AT_FDCWD, Bottom() + "to-f", Follow::kNoLinks, info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_TRUE(StatEntry(AT_FDCWD, Bottom() + "to-f", Follow::kLinks, info));
  EXPECT_TRUE(S_ISREG(info.st_mode));

  const FileKey above = KeyByNames(chain_.Folder(kLevels - 1));
  EXPECT_FALSE(OpenFolderAt(AT_FDCWD, Bottom() + "up", Follow::kNoLinks).valid());
  const UniqueFd followed = OpenFolderAt(AT_FDCWD, Bottom() + "up", Follow::kLinks);
  ASSERT_TRUE(followed.valid());
  ASSERT_EQ(::fstat(followed.get(), &info), 0);
  EXPECT_EQ(FileKey::Of(info), above);
  FileKey key;
  EXPECT_TRUE(OpenFolder(Bottom() + "up", key).valid());
  EXPECT_EQ(key, above);
  EXPECT_TRUE(StatFolder(Bottom() + "up/", key));
  EXPECT_EQ(key, above);
}

TEST_F(LongPaths, TheBottomFolderIsListedOpenedAndTold) {
  const FileKey bottom = KeyByNames(Bottom());
  FileKey key;
  EXPECT_TRUE(OpenFolder(Bottom(), key).valid());
  EXPECT_EQ(key, bottom);
  EXPECT_TRUE(StatFolder(Bottom(), key));
  EXPECT_EQ(key, bottom);
  std::set<std::string> names;
  FileKey listed;
  EXPECT_TRUE(ListFolder(
      Bottom(), Follow::kNoLinks,
      [&](std::string_view name, const struct stat* info) {
        if (info != nullptr) names.emplace(name);
      },
      &listed));
  EXPECT_EQ(names, (std::set<std::string>{"f", "to-f", "up", "proc"}));
  EXPECT_EQ(listed, bottom);

  EXPECT_FALSE(OnKernelInterface(Bottom()));
  EXPECT_TRUE(OnKernelInterface(Bottom() + "proc/self/"));
}

TEST_F(LongPaths, FilesAreMadeAndRemovedByName) {
  {
    const UniqueFd made = CreateNewFileAt(AT_FDCWD, Bottom() + "new");
    ASSERT_TRUE(made.valid()) << std::strerror(errno);
    EXPECT_TRUE(WriteAll(made.get(), "new bytes"));
  }
  EXPECT_EQ(ReadByNames(Bottom() + "new"), "new bytes");
  EXPECT_FALSE(CreateNewFileAt(AT_FDCWD, Bottom() + "new").valid());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(OpenFileAt(AT_FDCWD, Bottom() + "new", Access::kRead).valid());

  // A link goes, never what it leads to.
  EXPECT_TRUE(DeleteFile(Bottom() + "to-f"));
  EXPECT_FALSE(ExistsByNames(Bottom() + "to-f"));
  EXPECT_EQ(ReadByNames(Bottom() + "f"), kContent);
  EXPECT_TRUE(DeleteFile(Bottom() + "new"));
  EXPECT_FALSE(ExistsByNames(Bottom() + "new"));
}

TEST_F(LongPaths, AFailureOnTheWayKeepsItsReason) {
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"a missing folder", chain_.Folder(2) + "missing/" + Below(2) + "f", ENOENT},
      {"a file taken for a folder", chain_.Folder(3) + "plain/" + Below(3) + "f", ENOTDIR},
      {"a name no file system has", std::string("/").append(PATH_MAX + 10, 'x'), ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.path.size(), PATH_MAX);
    struct stat info {};
    int error = 0;
    EXPECT_FALSE(OpenRegularForReading(c.path, info, error).valid());
    EXPECT_EQ(error, c.error);
    errno = 0;
    EXPECT_FALSE(StatEntry(AT_FDCWD, c.path, Follow::kNoLinks, info));
    EXPECT_EQ(errno, c.error);
    FileIdentity identity;
    EXPECT_FALSE(StatFile(c.path, identity));
    EXPECT_FALSE(DeleteFile(c.path));
  }
}

}  // namespace
}  // namespace klonyx
