// SPDX-License-Identifier: MIT
// Group files that cannot be written, and group files removed, replaced or edited by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fault_search.h"
#include "support/error_message.h"

using namespace klonyx;

namespace {

using Lines = TStringList::Storage;

// A tree of two groups: "a" with its copy "a2", and "b" with "b2".
struct TwoGroups {
  FaultSearch search;
  TwoGroups() {
    search.tree.Write("a", "1");
    search.tree.Write("a2", "1");
    search.tree.Write("b", "22");
    search.tree.Write("b2", "22");
  }
};

TEST(GroupFileSave, FailureStopsTheSearchAtThatGroup) {
  struct {
    const char* name;
    std::function<std::string(const TempDir& program)> break_program_folder;  // -> reason
  } cases[] = {
      {"folder named like the group file",
       [](const TempDir& program) {
         program.Mkdir("0.dgrp");
         return std::string("Is a directory");
       }},
      {"program folder removed",
       [](const TempDir& program) {
         ::rmdir(program.Folder().c_str());
         return std::string("No such file or directory");
       }},
  };
  for (const auto& c : cases) {
    TwoGroups tree;
    FaultSearch& search = tree.search;
    const std::string reason = c.break_program_folder(search.program);

    EXPECT_EQ(MessageOf([&] { search.Run(); }),
              "Cannot create file \"" + search.GroupFile(0) + "\". " + reason)
        << c.name;
    // The failed group's source record was reported before its save; nothing after it. The lists
    // keep what they held: the scanned records and the failed group's duplicate.
    ASSERT_EQ(search.GroupCount(), 1) << c.name;
    const std::string& source = search.Sources()[0];
    const std::string source_file_record =
        JoinFileRecord(GetTagValue(source, "<n>"), GetTagValue(source, "<r>"));
    EXPECT_EQ(std::ranges::count(search.file_list.Items(), source_file_record), 1) << c.name;
    ASSERT_EQ(search.group_list.Count(), 1) << c.name;
    EXPECT_EQ(GetTagValue(search.group_list.Get(0), "<r>"), GetTagValue(source, "<r>")) << c.name;
    EXPECT_NE(RecordPath(search.group_list.Get(0)), RecordPath(source)) << c.name;
  }
}

TEST(GroupFileSave, FailureAtALaterGroupKeepsTheGroupsBeforeItAndSavesNoneAfterIt) {
  // Four groups; the second cannot be saved. Groups are saved while the search goes on, so the
  // third and fourth are found before the failure is known: neither may be saved or reported.
  FaultSearch search;
  for (const std::string content : {"1", "22", "333", "4444"}) {
    search.tree.Write("f" + content, content);
    search.tree.Write("g" + content, content);
  }
  search.program.Mkdir("1.dgrp");

  EXPECT_EQ(MessageOf([&] { search.Run(); }),
            "Cannot create file \"" + search.GroupFile(1) + "\". Is a directory");
  ASSERT_EQ(search.GroupCount(), 2);
  const std::vector<std::string> saved = search.DuplicatePaths(0);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(ReadFileBytes(saved[0]), ReadFileBytes(search.SourcePath(0)));
  for (const int later : {2, 3}) EXPECT_FALSE(FileExists(search.GroupFile(later))) << later;
  // The group list holds the failed group's duplicate, as if the groups had been saved in turn.
  ASSERT_EQ(search.group_list.Count(), 1);
  EXPECT_EQ(ReadFileBytes(RecordPath(search.group_list.Get(0))),
            ReadFileBytes(search.SourcePath(1)));
}

TEST(GroupFileSave, ProgramFolderNotWritableGivesCreateError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder, whatever its mode";
  TwoGroups tree;
  ASSERT_EQ(::chmod(tree.search.program.Folder().c_str(), 0555), 0);
  EXPECT_EQ(MessageOf([&] { tree.search.Run(); }),
            "Cannot create file \"" + tree.search.GroupFile(0) + "\". Permission denied");
  EXPECT_EQ(tree.search.GroupCount(), 1);
}

// Runs `action` in a child process whose files may not grow beyond `limit` bytes, as on a full
// disk; returns what it wrote to its output.
std::string RunWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& action) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // a short write instead of the end of the process
    rlimit file_size{};
    ::getrlimit(RLIMIT_FSIZE, &file_size);
    file_size.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &file_size);
    const std::string output = action();
    klonyx::WriteAll(pipe_fds[1], output);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string output;
  klonyx::ReadAll(pipe_fds[0], output);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += "(child failed)";
  return output;
}

TEST(GroupFileSave, DiskFullMidFileGivesStreamWriteErrorAndKeepsWhatWasWritten) {
  constexpr rlim_t kRoomLeft = 1000;
  FaultSearch search;
  for (int copy = 0; copy < 40; ++copy) {
    search.tree.Write("copy with a rather long name " + std::to_string(copy), "same");
  }
  // A small group that fits, found before or after the large one as the listing has it.
  search.tree.Write("other", "1");
  search.tree.Write("other copy", "1");

  const std::string child_output = RunWithFileSizeLimit(kRoomLeft, [&] {
    std::ostringstream report;
    report << MessageOf([&] { search.Run(); }) << '\n';
    report << search.GroupCount() << '\n';
    report << search.group_list.Text();
    return report.str();
  });

  std::istringstream report(child_output);
  std::string message;
  int groups = 0;
  std::getline(report, message);
  report >> groups;
  report.ignore(1);
  const std::string group_text(std::istreambuf_iterator<char>(report), {});
  EXPECT_EQ(message, "Stream write error");
  ASSERT_TRUE(groups == 1 || groups == 2) << groups;
  ASSERT_GT(group_text.size(), kRoomLeft);
  // The failed group's file keeps what the disk took, the first bytes of its text; the search
  // went no further.
  EXPECT_EQ(ReadFileBytes(search.GroupFile(groups - 1)), group_text.substr(0, kRoomLeft));
  EXPECT_FALSE(Exists(search.GroupFile(groups)));
}

TEST(GroupFileSave, NameTakenByALinkOrAPipeIsReplacedByTheGroupFile) {
  TempDir elsewhere;
  const std::string precious = elsewhere.Write("precious", "not a group file");
  struct {
    const char* name;
    std::function<void(const std::string& group_file)> take_name;
  } cases[] = {
      {"link to a file",
       [&](const std::string& file) { ASSERT_EQ(::symlink(precious.c_str(), file.c_str()), 0); }},
      {"broken link",
       [&](const std::string& file) {
         ASSERT_EQ(::symlink(elsewhere.Path("missing").c_str(), file.c_str()), 0);
       }},
      {"named pipe", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    TwoGroups tree;
    FaultSearch& search = tree.search;
    c.take_name(search.GroupFile(0));

    search.Run();

    // The group file is a file of its own again, holding its group: nothing was written through
    // the link, and nothing into a pipe that would have lost it (or blocked the search for good).
    ASSERT_EQ(search.GroupCount(), 2) << c.name;
    struct stat info {};
    ASSERT_EQ(::lstat(search.GroupFile(0).c_str(), &info), 0) << c.name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name;
    EXPECT_EQ(search.DuplicatePaths(0).size(), 1u) << c.name;
    EXPECT_EQ(ReadFileBytes(precious), "not a group file") << c.name;
    EXPECT_FALSE(Exists(elsewhere.Path("missing"))) << c.name;
  }
}

TEST(GroupFileLoad, RemovedOrUnreadableGroupFileGivesOpenErrorAndErasesNothing) {
  struct {
    const char* name;
    std::function<void(const std::string& group_file)> spoil;
    const char* reason;
  } cases[] = {
      {"removed", [](const std::string& file) { ::unlink(file.c_str()); },
       "No such file or directory"},
      {"replaced by a folder",
       [](const std::string& file) {
         ::unlink(file.c_str());
         ::mkdir(file.c_str(), 0755);
       },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    TwoGroups tree;
    FaultSearch& search = tree.search;
    search.Run();
    ASSERT_EQ(search.GroupCount(), 2) << c.name;
    const std::set<std::string> files = FilesBelow(search.tree.Folder());
    c.spoil(search.GroupFile(0));
    search.group_list.Add("kept");

    EXPECT_EQ(MessageOf([&] { search.EraseGroup(0); }),
              "Cannot open file \"" + search.GroupFile(0) + "\". " + c.reason)
        << c.name;
    EXPECT_EQ(search.group_list.Items(), Lines{"kept"}) << c.name;
    EXPECT_EQ(FilesBelow(search.tree.Folder()), files) << c.name;
  }
}

TEST(GroupFileLoad, GroupFileHeldByAnotherWriterGivesOpenError) {
  TwoGroups tree;
  tree.search.Run();
  const klonyx::UniqueFd holder(::open(tree.search.GroupFile(0).c_str(), O_RDWR));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(
      MessageOf([&] { tree.search.EraseGroup(0); }),
      "Cannot open file \"" + tree.search.GroupFile(0) + "\". Resource temporarily unavailable");
}

TEST(GroupFileLoad, EditedGroupFileErasesOnlyComparedDuplicatesOfItsSource) {
  FaultSearch search;
  TempDir elsewhere;
  const std::string unique = search.tree.Write("unique", "one of a kind");
  search.tree.Write("x", "same");
  search.tree.Write("y", "same");
  search.tree.Write("z", "same");
  const std::string outside = elsewhere.Write("outside", "same");
  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  const std::string source = search.SourcePath(0);
  const std::vector<std::string> duplicates = search.DuplicatePaths(0);
  ASSERT_EQ(duplicates.size(), 2u);
  const std::string folder = search.tree.Folder();
  const std::string name = duplicates[0].substr(folder.size());

  // Lines a hand edit could leave: junk, other files, the source itself, the same duplicate under
  // other spellings or twice, and after a NUL a duplicate that must no longer count.
  const std::vector<std::string> edited = {
      "junk",
      "",
      "<n></n><r>4</r>",
      "<n>",
      MakeFileRecord(unique, 13),
      MakeFileRecord(outside, 4),
      MakeFileRecord(source, 4),
      MakeFileRecord(std::string(folder).append("./").append(name), 4),
      MakeFileRecord(std::string(folder).append("/").append(name), 4),
      MakeFileRecord(duplicates[0], 4),
      MakeFileRecord(duplicates[0], 4),
      std::string(1, '\0').append(MakeFileRecord(duplicates[1], 4))};
  std::string text;
  for (const std::string& line : edited) text.append(line).append("\r\n");
  search.program.Write("0.dgrp", text);

  EXPECT_EQ(search.EraseGroup(0), 1);
  const std::set<std::string> left = FilesBelow(folder);
  EXPECT_EQ(left, (std::set<std::string>{unique, source, duplicates[1]}));
  EXPECT_TRUE(Exists(outside));
}

TEST(GroupFileLoad, EditedGroupFileCannotEraseTheFilesOfAnotherGroup) {
  TwoGroups tree;
  FaultSearch& search = tree.search;
  search.Run();
  ASSERT_EQ(search.GroupCount(), 2);
  const std::set<std::string> files = FilesBelow(search.tree.Folder());
  // Group 0's file edited to list both files of group 1: erasing them would lose their content.
  const std::string other_source = search.Sources()[1];
  klonyx::TStringList edited;
  edited.LoadFromFile(search.GroupFile(1));
  edited.Add(JoinFileRecord(GetTagValue(other_source, "<n>"), GetTagValue(other_source, "<r>")));
  edited.SaveToFile(search.GroupFile(0));

  EXPECT_EQ(search.EraseGroup(0), 0);
  EXPECT_EQ(FilesBelow(search.tree.Folder()), files);
  EXPECT_EQ(search.EraseGroup(1), 1);
}

}  // namespace
