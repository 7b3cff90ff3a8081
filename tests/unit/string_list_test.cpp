// SPDX-License-Identifier: MIT
#include "platform/string_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "support/error_message.h"
#include "support/temp_dir.h"

namespace {

using klonyx::TStringList;
using Lines = std::vector<std::string>;

TEST(StringList, SavesEachItemFollowedByCrLf) {
  TempDir dir;
  TStringList list;
  list.Add("R1");
  list.Add("R2");
  list.SaveToFile(dir.Path("0.dgrp"));
  EXPECT_EQ(ReadFileBytes(dir.Path("0.dgrp")), "R1\r\nR2\r\n");

  TStringList empty;
  empty.SaveToFile(dir.Path("0.dgrp"));  // a shorter list leaves no trace of the longer one
  EXPECT_EQ(ReadFileBytes(dir.Path("0.dgrp")), "");
}

TEST(StringList, LoadsLinesByEveryLineEnd) {
  struct {
    std::string bytes;
    Lines items;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"last", {"last"}},
      {"", {}},
      {"\r\n", {""}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},  // NUL ends the text
      {" x \r\n", {" x "}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    dir.Write("g.dgrp", c.bytes);
    TStringList list;
    list.Add("old");
    list.LoadFromFile(dir.Path("g.dgrp"));
    EXPECT_EQ(list.Items(), c.items) << testing::PrintToString(c.bytes);
  }
}

TEST(StringList, MissingFileGivesOpenErrorAndKeepsItems) {
  TempDir dir;
  TStringList list;
  list.Add("kept");
  const std::string name = dir.Path("9.dgrp");
  EXPECT_EQ(MessageOf([&] { list.LoadFromFile(name); }),
            "Cannot open file \"" + name + "\". No such file or directory");
  EXPECT_EQ(list.Items(), Lines{"kept"});
}

TEST(StringList, UnwritableTargetsGiveCreateError) {
  TempDir dir;
  TStringList list;
  list.Add("x");
  const std::string folder_name = dir.Mkdir("1.dgrp");
  const std::string as_folder = folder_name.substr(0, folder_name.size() - 1);
  EXPECT_EQ(MessageOf([&] { list.SaveToFile(as_folder); }),
            "Cannot create file \"" + as_folder + "\". Is a directory");
  const std::string missing = dir.Path("no/such/0.dgrp");
  EXPECT_EQ(MessageOf([&] { list.SaveToFile(missing); }),
            "Cannot create file \"" + missing + "\". No such file or directory");
  if (::geteuid() != 0) {  // root writes read-only files anyway
    const std::string read_only = dir.Write("2.dgrp", "before");
    ::chmod(read_only.c_str(), 0444);
    EXPECT_EQ(MessageOf([&] { list.SaveToFile(read_only); }),
              "Cannot create file \"" + read_only + "\". Permission denied");
  }
}

TEST(StringList, FileHeldByAnotherWriterIsNeitherEmptiedNorWritten) {
  TempDir dir;
  const std::string name = dir.Write("3.dgrp", "theirs\r\n");
  const int holder = ::open(name.c_str(), O_RDWR);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  TStringList list;
  list.Add("ours");
  EXPECT_NE(MessageOf([&] { list.SaveToFile(name); }).find("Cannot create file"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(name), "theirs\r\n");
  EXPECT_NE(MessageOf([&] { list.LoadFromFile(name); }).find("Cannot open file"),
            std::string::npos);
  ::close(holder);
}

TEST(StringList, FullDiskGivesStreamWriteError) {
  TStringList list;
  list.Add("record");
  EXPECT_EQ(MessageOf([&] { list.SaveToFile("/dev/full"); }), "Stream write error");
}

TEST(StringList, IndexErrorsAndEditing) {
  TStringList list;
  EXPECT_EQ(MessageOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
  list.Add("a");
  list.Add("b");
  list.Add("c");
  list.Put(1, "B");
  list.Delete(0);
  EXPECT_EQ(list.Items(), (Lines{"B", "c"}));
  list.Reverse();
  EXPECT_EQ(list.Items(), (Lines{"c", "B"}));
  EXPECT_EQ(MessageOf([&] { list.Delete(2); }), "List index out of bounds (2)");
}

}  // namespace
