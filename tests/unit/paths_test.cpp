// SPDX-License-Identifier: MIT
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <random>

using namespace klonyx;

namespace {

using klonyx::DecodeRecordPath;
using klonyx::EscapeRecordPath;

// The folder part keeps its trailing slash, so "/data/sub/" followed by "a.txt" gives the path
// back without adding a separator.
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
  // The extension runs from the last dot of the name to its end, dot included. "/d.dir/noext" has
  // none because its dot belongs to the folder, and "/d/a.tar.gz" gives just ".gz".
  for (const auto& c : cases) EXPECT_EQ(klonyx::ExtractFileExt(c.path), c.ext) << c.path;
}

// Shared leading folders drop out, each base folder left over becomes "../", and the rest of the
// target follows. From "/a/b/c/" to "/a/", b and c are left over, hence "../../".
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

TEST(Paths, EscapingKeepsOrdinaryNamesAndRoundTripsEveryByte) {
  EXPECT_EQ(EscapeRecordPath("/foto/zdjęcie 1.jpg"), "/foto/zdjęcie 1.jpg");
  EXPECT_EQ(EscapeRecordPath("a%<>\r\nb"), "a%25%3C%3E%0D%0Ab");
  EXPECT_EQ(DecodeRecordPath("%41%zz%"), "%41%zz%");  // unknown sequences stay as they are
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string path(random() % 12, '\0');
    // The literal holds 8 bytes, so the index 0 to 7 never reaches its closing NUL.
    for (char& byte : path) byte = "%<>\r\n/a\xff"[random() % 8];
    const std::string escaped = EscapeRecordPath(path);
    EXPECT_EQ(escaped.find_first_of("<>\r\n"), std::string::npos);
    EXPECT_EQ(DecodeRecordPath(escaped), path);
  }
}

}  // namespace
