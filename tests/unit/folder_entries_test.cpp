// SPDX-License-Identifier: MIT
// How the platform tells a folder's entries apart for the scan and for the group files, over a
// real folder that holds one entry of every kind.
#include "platform/folder_entries.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace klonyx {
namespace {

// A file of 5 bytes, a folder, a link to each, a broken link and a FIFO.
struct EveryKind {
  TempDir dir;
  EveryKind() {
    dir.Write("file", "12345");
    dir.Mkdir("folder");
    EXPECT_EQ(::symlink("file", dir.Path("link to file").c_str()), 0);
    EXPECT_EQ(::symlink("folder", dir.Path("link to folder").c_str()), 0);
    EXPECT_EQ(::symlink("nothing", dir.Path("broken link").c_str()), 0);
    EXPECT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  }
  FileKey KeyOf(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(::stat(dir.Path(name).c_str(), &info), 0) << name;
    return FileKey::Of(info);
  }
  std::map<std::string, EntryStatus> List(Follow follow, FileKey* listed = nullptr) const {
    std::map<std::string, EntryStatus> entries;
    EXPECT_TRUE(ListFolderEntries(
        dir.Folder(), follow,
        [&](std::string_view name, const EntryStatus& status) {
          EXPECT_TRUE(entries.emplace(name, status).second) << name;
        },
        listed));
    return entries;
  }
};

TEST(ListFolderEntries, TellsEachKindWithItsKeyAndSize) {
  const EveryKind tree;
  FileKey listed;
  const auto followed = tree.List(Follow::kLinks, &listed);
  EXPECT_EQ(listed, tree.KeyOf(""));
  const auto not_followed = tree.List(Follow::kNoLinks);
  struct Expected {
    const char* name;
    EntryKind followed;
    EntryKind not_followed;
    const char* key_of;  // nullptr: no key
  };
  const Expected cases[] = {
      {"file", EntryKind::kRegularFile, EntryKind::kRegularFile, "file"},
      {"folder", EntryKind::kFolder, EntryKind::kFolder, "folder"},
      {"link to file", EntryKind::kRegularFile, EntryKind::kOther, "file"},
      {"link to folder", EntryKind::kFolder, EntryKind::kOther, "folder"},
      {"broken link", EntryKind::kOther, EntryKind::kOther, nullptr},
      {"fifo", EntryKind::kOther, EntryKind::kOther, nullptr},
  };
  ASSERT_EQ(followed.size(), std::size(cases));
  ASSERT_EQ(not_followed.size(), std::size(cases));
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryStatus& status = followed.at(c.name);
    EXPECT_EQ(status.kind, c.followed);
    EXPECT_EQ(not_followed.at(c.name).kind, c.not_followed);
    if (c.key_of != nullptr) {
      EXPECT_EQ(status.key, tree.KeyOf(c.key_of));
    }
    if (status.kind == EntryKind::kRegularFile) {
      EXPECT_EQ(status.size, 5u);
    }
  }
}

TEST(ListFolderEntries, AFolderThatCannotBeListedIsSaid) {
  const EveryKind tree;
  bool visited = false;
  EXPECT_FALSE(ListFolderEntries(tree.dir.Path("file/"), Follow::kLinks,
                                 [&](std::string_view, const EntryStatus&) { visited = true; }));
  EXPECT_FALSE(ListFolderEntries(tree.dir.Path("missing/"), Follow::kLinks,
                                 [&](std::string_view, const EntryStatus&) { visited = true; }));
  EXPECT_FALSE(visited);
}

// The listing's type is trusted where it tells; a link, or a type the file system does not give,
// is looked at, following links.
TEST(ListedAsFolder, FollowsLinksAndLooksWhereTheListingDoesNotTell) {
  const EveryKind tree;
  const UniqueFd folder = OpenFolderAt(AT_FDCWD, tree.dir.Folder(), Follow::kNoLinks);
  ASSERT_TRUE(folder.valid());
  struct Case {
    const char* name;
    unsigned char type;
    bool folder;
  };
  const Case cases[] = {
      {"folder", DT_DIR, true},
      {"file", DT_REG, false},
      {"folder", DT_UNKNOWN, true},
      {"file", DT_UNKNOWN, false},
      {"link to folder", DT_LNK, true},
      {"link to file", DT_LNK, false},
      {"broken link", DT_LNK, false},
      {"fifo", DT_FIFO, false},
      {"link to folder", DT_UNKNOWN, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListedAsFolder(folder.get(), c.name, c.type), c.folder)
        << c.name << " listed as " << int(c.type);
  }
  // Whatever the listing said of its type, each entry is what it is.
  ListFolderNames(folder.get(), [&](std::string_view name, unsigned char type) {
    const bool is_folder = name == "folder" || name == "link to folder";
    EXPECT_EQ(ListedAsFolder(folder.get(), name, type), is_folder) << name;
  });
}

}  // namespace
}  // namespace klonyx
