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

using namespace klonyx;

namespace {

using klonyx::TStringList;
using Lines = TStringList::Storage;

TEST(StringList, SavesEachItemFollowedByCrLf) {
  TempDir dir;
  TStringList list;
  list.Add("R1");
  list.Add("R2");
  list.SaveToFile(dir.Path("0.dgrp"));
  EXPECT_EQ(ReadFileBytes(dir.Path("0.dgrp")), "R1\r\nR2\r\n");

  // Saving over the eight bytes written above must leave a file of length zero.
  TStringList empty;
  empty.SaveToFile(dir.Path("0.dgrp"));  // a shorter list leaves no trace of the longer one
  EXPECT_EQ(ReadFileBytes(dir.Path("0.dgrp")), "");
}

TEST(StringList, LoadsLinesByEveryLineEnd) {
  // The bytes are a std::string because one case holds a NUL and needs its length given. Of the 9
  // bytes "a", CR, LF, "b", NUL, "c", CR, LF, "d", loading keeps "a" and "b"; the text before the
  // NUL counts as a last line without a line end.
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
    // An item put in beforehand shows that loading replaces the contents and does not append to
    // them.
    list.Add("old");
    list.LoadFromFile(dir.Path("g.dgrp"));
    EXPECT_EQ(list.Items(), c.items) << testing::PrintToString(c.bytes);
  }
}

// The file has to be opened before the old items are dropped, or a failed load would leave an
// empty list.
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
  // Saving does not create missing parent folders.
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
  // An flock lock belongs to the open file description, so this second open in the same process
  // conflicts with the list's own open just as another program's would.
  const int holder = ::open(name.c_str(), O_RDWR);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  TStringList list;
  list.Add("ours");
  EXPECT_NE(MessageOf([&] { list.SaveToFile(name); }).find("Cannot create file"),
            std::string::npos);
  // The file would be empty here if saving truncated it on opening, before asking for the lock.
  EXPECT_EQ(ReadFileBytes(name), "theirs\r\n");
  // Loading is refused as well while the exclusive lock is held.
  EXPECT_NE(MessageOf([&] { list.LoadFromFile(name); }).find("Cannot open file"),
            std::string::npos);
  ::close(holder);
}

// Only a regular file is a list file: a planted link is not followed and a device or pipe is
// neither written nor read (a link to /dev/zero would otherwise be read until memory runs out).
TEST(StringList, OnlyARegularFileIsSavedOrLoaded) {
  TempDir dir;
  const std::string precious = dir.Write("precious", "keep\r\n");
  const std::string fifo = dir.Path("fifo.dgrp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string to_file = dir.Path("link.dgrp");
  ASSERT_EQ(::symlink(precious.c_str(), to_file.c_str()), 0);
  const std::string to_zero = dir.Path("zero.dgrp");
  ASSERT_EQ(::symlink("/dev/zero", to_zero.c_str()), 0);
  // This is the system's text for ELOOP, which open gives for a symbolic link when told not to
  // follow it.
  const std::string loop = "Too many levels of symbolic links";
  const std::string not_regular = "Invalid argument";
  // The pipe fails in two different ways. A non-blocking open for writing is refused by the system
  // when nobody reads, while loading gets as far as the check for a regular file.
  const struct {
    std::string file;
    std::string save_reason;
    std::string load_reason;
  } cases[] = {
      {to_file, loop, loop},
      {to_zero, loop, loop},
      {fifo, "No such device or address", not_regular},  // a pipe nobody reads
      {"/dev/full", not_regular, not_regular},
      {"/dev/zero", not_regular, not_regular},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.Add("ours");
    EXPECT_EQ(MessageOf([&] { list.SaveToFile(c.file); }),
              "Cannot create file \"" + c.file + "\". " + c.save_reason);
    EXPECT_EQ(MessageOf([&] { list.LoadFromFile(c.file); }),
              "Cannot open file \"" + c.file + "\". " + c.load_reason);
    // Neither the refused save nor the refused load may change the items in memory.
    EXPECT_EQ(list.Items(), (Lines{"ours"})) << c.file;
  }
  // The link cases above named this file as their target, so it shows that no save went through
  // the link.
  EXPECT_EQ(ReadFileBytes(precious), "keep\r\n");
}

TEST(StringList, IndexErrorsAndEditing) {
  TStringList list;
  EXPECT_EQ(MessageOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
  list.Add("a");
  list.Add("b");
  list.Add("c");
  list.Put(1, "B");
  list.Delete(0);
  // From a, b, c the Put gives a, B, c, and deleting index 0 leaves B, c.
  EXPECT_EQ(list.Items(), (Lines{"B", "c"}));
  list.Reverse();
  EXPECT_EQ(list.Items(), (Lines{"c", "B"}));
  // Two items are left, so 2 is the first index past the end.
  EXPECT_EQ(MessageOf([&] { list.Delete(2); }), "List index out of bounds (2)");
}

}  // namespace
