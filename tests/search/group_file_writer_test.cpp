// SPDX-License-Identifier: MIT
// Group files saved in batches on the writer's thread.
#include "search/group_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "search/group_files.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> DuplicatesOf(int id) {
  return {"<n>dup" + std::to_string(id) + "<r>" + std::to_string(id), "<n>more<r>x"};
}

// Hands `count` groups over as fast as they can be taken, several saved at once, and returns them
// as they were handed back.
std::deque<GroupFileWriter::Group> SaveGroups(const std::string& folder, int count,
                                              std::size_t lanes = GroupFileWriter::kSaveLanes) {
  GroupFileWriter writer(folder, lanes);
  std::deque<GroupFileWriter::Group> ended;
  for (int id = 0; id < count; ++id) {
    const std::vector<std::string> lines = DuplicatesOf(id);
    GroupFileWriter::Group group{
        id, "source " + std::to_string(id), TStringList::Storage(lines.begin(), lines.end()), {}};
    while (!writer.Save(std::move(group))) {
      writer.TakeEnded(ended);
      writer.WaitForNext(std::chrono::milliseconds(50));
    }
  }
  for (writer.TakeEnded(ended); writer.Unsaved().groups > 0; writer.TakeEnded(ended)) {
    writer.WaitForNext(std::chrono::milliseconds(50));
  }
  return ended;
}

std::string TextOf(int id) {
  std::string text;
  for (const std::string& line : DuplicatesOf(id)) text += line + "\r\n";
  return text;
}

TEST(GroupFileWriter, HandsGroupsBackInOrderEachWithItsFileSaved) {
  TempDir program;
  constexpr int kGroups = 1000;
  const std::deque<GroupFileWriter::Group> ended = SaveGroups(program.Folder(), kGroups);
  ASSERT_EQ(ended.size(), static_cast<std::size_t>(kGroups));
  for (int at = 0; at < kGroups; ++at) {
    const GroupFileWriter::Group& group = ended[static_cast<std::size_t>(at)];
    EXPECT_EQ(group.id, at);
    EXPECT_EQ(group.source_record, "source " + std::to_string(at));
    EXPECT_FALSE(group.failure) << at;
    // Its duplicates come back with it, for the list the window shows.
    EXPECT_EQ(group.duplicates.size(), 2u) << at;
    EXPECT_EQ(ReadFileBytes(GroupFileName(program.Folder(), at)), TextOf(at)) << at;
  }
}

// With several saves at once, later groups are often saved before the failed one ends: their files
// are taken back.
TEST(GroupFileWriter, FailureInTheMiddleEndsTheSavesThereAndKeepsTheFilesBeforeIt) {
  constexpr int kGroups = 300;
  for (const std::size_t lanes : {1u, 4u, 8u}) {
    for (const int failing : {0, 63, 64, 150, kGroups - 1}) {
      TempDir program;
      program.Mkdir(std::to_string(failing) + ".dgrp");
      const std::deque<GroupFileWriter::Group> ended = SaveGroups(program.Folder(), kGroups, lanes);
      ASSERT_EQ(ended.size(), static_cast<std::size_t>(failing) + 1) << failing;
      for (int at = 0; at < failing; ++at) {
        EXPECT_FALSE(ended[static_cast<std::size_t>(at)].failure) << at;
        EXPECT_EQ(ReadFileBytes(GroupFileName(program.Folder(), at)), TextOf(at)) << at;
      }
      const GroupFileWriter::Group& failed = ended.back();
      EXPECT_EQ(failed.id, failing);
      ASSERT_TRUE(failed.failure);
      EXPECT_EQ(MessageOf([&] { std::rethrow_exception(failed.failure); }),
                "Cannot create file \"" + GroupFileName(program.Folder(), failing) +
                    "\". Is a directory");
      for (int at = failing + 1; at < kGroups; ++at) {
        EXPECT_FALSE(Exists(GroupFileName(program.Folder(), at))) << failing << " then " << at;
      }
    }
  }
}

// A writer that ends before its failed group was taken back (the search ended otherwise) keeps the
// rule too. Whatever the interleaving: a later group saved started after the failed one, which
// its end waits for.
TEST(GroupFileWriter, WriterEndedBeforeItsFailureWasTakenBackKeepsNoLaterFile) {
  constexpr int kGroups = 100;
  constexpr int kFailing = 30;
  TempDir program;
  program.Mkdir(std::to_string(kFailing) + ".dgrp");
  {
    GroupFileWriter writer(program.Folder(), 8);
    for (int id = 0; id < kGroups; ++id) {
      const std::vector<std::string> lines = DuplicatesOf(id);
      ASSERT_TRUE(
          writer.Save({id, "source", TStringList::Storage(lines.begin(), lines.end()), {}}));
    }
    // Time for the later saves to run, so that there is something to take back.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int at = kFailing + 1; at < kGroups; ++at) {
    EXPECT_FALSE(Exists(GroupFileName(program.Folder(), at))) << at;
  }
}

TEST(GroupFileWriter, NameThatExistsAlreadyIsOverwrittenAndTheSavesGoOn) {
  TempDir program;
  constexpr int kGroups = 200;
  // Longer than the group's text, so that what it held beyond it would show.
  const std::string leftover(500, 'x');
  for (const int taken : {0, 70, 199}) program.Write(std::to_string(taken) + ".dgrp", leftover);
  const std::deque<GroupFileWriter::Group> ended = SaveGroups(program.Folder(), kGroups);
  ASSERT_EQ(ended.size(), static_cast<std::size_t>(kGroups));
  for (int at = 0; at < kGroups; ++at) {
    EXPECT_FALSE(ended[static_cast<std::size_t>(at)].failure) << at;
    EXPECT_EQ(ReadFileBytes(GroupFileName(program.Folder(), at)), TextOf(at)) << at;
  }
}

}  // namespace
