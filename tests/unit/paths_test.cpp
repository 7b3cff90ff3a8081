// SPDX-License-Identifier: MIT
#include "platform/paths.h"

#include <gtest/gtest.h>

using namespace klonyx;

namespace {

// The extension runs from the last dot of the last name, dot included and case kept. A dot in a
// folder name does not count, and a name that starts with its only dot is all extension.
TEST(Paths, SplitsFolderNameAndExtension) {
  EXPECT_EQ(klonyx::ExtractFilePath("/data/sub/a.txt"), "/data/sub/");
  EXPECT_EQ(klonyx::ExtractFilePath("/a"), "/");
  EXPECT_EQ(klonyx::ExtractFileName("/data/sub/a.txt"), "a.txt");
  struct {
    const char* path;
    const char* ext;
  } cases[] = {{"/d/a.txt", ".txt"}, {"/d/b.TXT", ".TXT"},   {"/d/noext", ""},
               {"/d.dir/noext", ""}, {"/d/a.tar.gz", ".gz"}, {"/d/.hidden", ".hidden"},
               {"/d/trail.", "."}};
  for (const auto& c : cases) EXPECT_EQ(klonyx::ExtractFileExtView(c.path), c.ext) << c.path;
}

// One "../" is written for each base folder below the part both share, then the rest of the
// target. From "/a/b/c/" to "/a/" the shared part is "/a/", so b and c give "../../".
TEST(Paths, RelativeFolderRule) {
  struct {
    const char* base;
    const char* target;
    const char* relative;
  } cases[] = {
      {"/data/", "/data/", ""},
      {"/data/", "/data/sub/deep/", "sub/deep/"},
      {"/data/", "/DATA/sub/", "../DATA/sub/"},  // names compare exactly on Linux
      {"/other/", "/data/sub/", "../data/sub/"},
      {"/", "/x/", "x/"},
      {"/a/b/c/", "/a/", "../../"},
      {"", "/data/sub/", "/data/sub/"},  // no folder chosen: the folder as it is
      {"/data/", "relative/", "relative/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(klonyx::ExtractRelativePath(c.base, c.target), c.relative)
        << c.base << " " << c.target;
  }
}

}  // namespace
