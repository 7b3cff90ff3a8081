// SPDX-License-Identifier: MIT
// ComparedFiles keeps names and folder paths packed in blocks and finds them through tables that
// grow shard by shard: every remembered file must be found again by its exact path, with the
// identity, folder and group it was remembered with.
#include "search/compared_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "support/file_status.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

// A file as a search tells ComparedFiles of it: as it is now, in the folder it is in.
struct OnDisk {
  std::string path;
  FileIdentity identity;
  FileKey folder;
};

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed stat marks
// the test as failed and the caller still gets a record.
OnDisk Stat(const std::string& path) {
  OnDisk file{path, {}, {}};
  FileIdentity folder;
  EXPECT_TRUE(StatPath(path, file.identity)) << path;
  EXPECT_TRUE(StatPath(ExtractFilePath(path), folder)) << path;
  file.folder = folder.Key();
  return file;
}

// Passes on the identity and folder stored in the record, without a new stat, so a test can alter
// them first.
void Remember(ComparedFiles& compared, const OnDisk& file, int group_id) {
  compared.Remember(file.path, file.identity, file.folder, group_id);
}

// Writes 30 x 60 = 1800 files, remembers them in six groups, and only then asks about each, once
// all growth is over. The contents are all alike, so the group alone separates the pairs accepted
// from those refused.
TEST(ComparedFiles, ManyFilesAreFoundWithTheirGroupsAcrossBlocksAndTableGrowth) {
  // Long names take many blocks of every size; this many files make each shard's table grow
  // several times.
  constexpr int kFolders = 30;
  constexpr int kFilesPerFolder = 60;
  // The wrap at the end relies on this too: file 1799 is in group 5, and (1799 + 6) % 1800 is file
  // 5, also in group 5.
  constexpr int kGroups = 6;  // divides the number of files, so file i + kGroups is in its group
  TempDir tree;
  std::vector<OnDisk> files;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      // The numbers make each path distinct, while a long shared start leaves only the last
      // characters to tell names apart. Each part stays below 255 bytes, the usual limit for one
      // name.
      const std::string path = std::string(100, 'd') + std::to_string(folder) + "/" +
                               std::string(200, 'f') + std::to_string(file);
      files.push_back(Stat(tree.Write(path, "same")));
    }
  }
  ComparedFiles compared;
  for (std::size_t at = 0; at < files.size(); ++at) {
    Remember(compared, files[at], static_cast<int>(at % kGroups));
  }
  ASSERT_EQ(compared.Count(), files.size());
  for (std::size_t at = 0; at < files.size(); ++at) {
    const OnDisk& in_group = files[(at + kGroups) % files.size()];
    // The next file is always in another group, even at the end, where file 1799 of group 5 meets
    // file 0 of group 0.
    const OnDisk& in_other_group = files[(at + 1) % files.size()];
    EXPECT_TRUE(compared.SafeToErase(files[at].path, in_group.path)) << at;
    EXPECT_FALSE(compared.SafeToErase(files[at].path, in_other_group.path)) << at;
  }
}

// The paths are only text here; none is written to disk.
TEST(ComparedFiles, EachDistinctPathIsOneFile) {
  // One name of 3 << 20 = 3145728 letters. Its case lists five paths: this one twice, a copy one
  // letter longer, and a short one twice, which makes three files.
  const std::string longer_than_a_block = "/" + std::string(3 << 20, 'n');
  const struct {
    const char* what;
    std::vector<std::string> paths;
    std::size_t count;
  } kCases[] = {
      {"one path twice", {"/d/f", "/d/f"}, 1},
      {"a path and its prefixes", {"/d/file", "/d/fil", "/d/", "/d", "/", "/d/file"}, 5},
      {"one name in three folders", {"/a/f", "/b/f", "/a/b/f"}, 3},
      {"the slash in two places", {"/ab/c", "/a/bc", "/abc"}, 3},
      {"no folder", {"f", "/f", "f"}, 2},
      {"empty", {"", ""}, 1},
      {"longer than a block",
       {longer_than_a_block, "/d/f", longer_than_a_block + "x", longer_than_a_block, "/d/f"},
       3},
  };
  for (const auto& test : kCases) {
    ComparedFiles compared;
    // Identity, folder and group are the same for each path, so only the text can set files apart.
    // Of the six prefixes, /d/file comes twice, while /d/ and /d count as two, which gives 5.
    for (const std::string& path : test.paths) compared.Remember(path, {}, {}, 0);
    EXPECT_EQ(compared.Count(), test.count) << test.what;
  }
}

// Each case starts with both files in group 0 and remembers the duplicate once more. The count
// must stay at 2, and the answer must follow what was remembered last.
TEST(ComparedFiles, RememberingAFileAgainReplacesWhatWasRemembered) {
  using Change = std::function<void(ComparedFiles&, OnDisk)>;
  const struct {
    const char* what;
    Change remember_again;
    // The answer expected for erasing the duplicate while the source, still in group 0, is kept.
    bool safe_to_erase;
  } kCases[] = {
      {"as it was", [](ComparedFiles& compared, OnDisk file) { Remember(compared, file, 0); },
       true},
      {"in another group",
       [](ComparedFiles& compared, OnDisk file) { Remember(compared, file, 1); }, false},
      {"with another size",
       [](ComparedFiles& compared, OnDisk file) {
         // The file is passed by value, so this change does not reach the record that later cases
         // share. The size remembered is now one more than the size on disk, which must be
         // refused.
         ++file.identity.size;
         Remember(compared, file, 0);
       },
       false},
      {"listed in another folder",
       [](ComparedFiles& compared, OnDisk file) {
         // The folder key no longer matches the folder the file is in, though the path and the
         // file's own identity do.
         ++file.folder.inode;
         Remember(compared, file, 0);
       },
       false},
      {"changed, then as it was",
       [](ComparedFiles& compared, OnDisk file) {
         // Size, folder and group are all made wrong and then put right. The pair is accepted only
         // if the second call replaces all three.
         const OnDisk as_it_was = file;
         ++file.identity.size;
         ++file.folder.inode;
         Remember(compared, file, 1);
         Remember(compared, as_it_was, 0);
       },
       true},
  };
  TempDir tree;
  const OnDisk source = Stat(tree.Write("d/a", "same"));
  const OnDisk duplicate = Stat(tree.Write("d/b", "same"));
  for (const auto& test : kCases) {
    ComparedFiles compared;
    Remember(compared, source, 0);
    Remember(compared, duplicate, 0);
    test.remember_again(compared, duplicate);
    EXPECT_EQ(compared.Count(), 2u) << test.what;
    EXPECT_EQ(compared.SafeToErase(duplicate.path, source.path), test.safe_to_erase) << test.what;
  }
}

// Both directions are needed: a lookup that compares only as far as the stored name would take f2
// for f, and one that compares only as far as the name asked for would take f for f2.
TEST(ComparedFiles, ANameThatStartsAnotherIsNotTakenForIt) {
  TempDir tree;
  const OnDisk source = Stat(tree.Write("d/s", "same"));
  const OnDisk shorter = Stat(tree.Write("d/f", "same"));
  const OnDisk longer = Stat(tree.Write("d/f2", "same"));
  const struct {
    const OnDisk& remembered;
    const OnDisk& not_remembered;
  } kCases[] = {{shorter, longer}, {longer, shorter}};
  for (const auto& test : kCases) {
    ComparedFiles compared;
    Remember(compared, source, 0);
    Remember(compared, test.remembered, 0);
    EXPECT_TRUE(compared.SafeToErase(test.remembered.path, source.path)) << test.remembered.path;
    EXPECT_FALSE(compared.SafeToErase(test.not_remembered.path, source.path))
        << test.not_remembered.path;
  }
}

TEST(ComparedFiles, ClearForgetsEveryFileAndTheNextSearchStartsAfresh) {
  TempDir tree;
  const OnDisk source = Stat(tree.Write("d/a", "same"));
  const OnDisk duplicate = Stat(tree.Write("d/b", "same"));
  ComparedFiles compared;
  Remember(compared, source, 0);
  Remember(compared, duplicate, 0);
  // Shows that the pair was accepted before Clear, so that the refusal after it means something.
  ASSERT_TRUE(compared.SafeToErase(duplicate.path, source.path));

  compared.Clear();
  EXPECT_EQ(compared.Count(), 0u);
  EXPECT_FALSE(compared.SafeToErase(duplicate.path, source.path));

  // With only the source back, the pair must still be refused. It is accepted again once the
  // duplicate joins the same new group, 3.
  Remember(compared, source, 3);
  EXPECT_FALSE(compared.SafeToErase(duplicate.path, source.path));
  Remember(compared, duplicate, 3);
  EXPECT_EQ(compared.Count(), 2u);
  EXPECT_TRUE(compared.SafeToErase(duplicate.path, source.path));
}

}  // namespace
