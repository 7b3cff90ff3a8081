// SPDX-License-Identifier: MIT
// Files that change while the search runs or after it: whatever happens to them and whenever, the
// result never leads to the loss of a file's last copy, and what is compared after a change is the
// content as it is then.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fault_search.h"

using namespace klonyx;

namespace {

enum class Change {
  kVanish,
  kGrow,
  kShrink,
  kEditFirstByte,
  kEditLastByte,
  kReplacedByOther,      // another file of the same size renamed over it
  kReplacedByEqualCopy,  // another file of the same content renamed over it
  kLinkedToSource,       // a link to the group's other file renamed over it
  kTouched,              // its times set, its content left alone
};

const Change kChanges[] = {Change::kVanish,
                           Change::kGrow,
                           Change::kShrink,
                           Change::kEditFirstByte,
                           Change::kEditLastByte,
                           Change::kReplacedByOther,
                           Change::kReplacedByEqualCopy,
                           Change::kLinkedToSource,
                           Change::kTouched};

const char* Name(Change change) {
  switch (change) {
    case Change::kVanish:
      return "vanish";
    case Change::kGrow:
      return "grow";
    case Change::kShrink:
      return "shrink";
    case Change::kEditFirstByte:
      return "edit first byte";
    case Change::kEditLastByte:
      return "edit last byte";
    case Change::kReplacedByOther:
      return "replaced by other";
    case Change::kReplacedByEqualCopy:
      return "replaced by equal copy";
    case Change::kLinkedToSource:
      return "linked to the other file";
    case Change::kTouched:
      return "touched";
  }
  return "?";
}

// True when the file still holds what it held before the change.
bool KeepsContent(Change change) {
  return change == Change::kReplacedByEqualCopy || change == Change::kLinkedToSource ||
         change == Change::kTouched;
}

void FlipByte(const std::string& path, off_t offset) {
  const klonyx::UniqueFd file(::open(path.c_str(), O_RDWR));
  char byte = 0;
  ASSERT_EQ(::pread(file.get(), &byte, 1, offset), 1);
  byte = static_cast<char>(byte ^ 0x5A);
  ASSERT_EQ(::pwrite(file.get(), &byte, 1, offset), 1);
}

void ReplaceWith(const std::string& path, const std::string& content) {
  const std::string fresh = path + ".new";
  const klonyx::UniqueFd file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_TRUE(klonyx::WriteAll(file.get(), content));
  ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
}

// Changes `path`; `other` is a file of the same content, the target of a link.
void Apply(Change change, const std::string& path, const std::string& other) {
  const std::string content = ReadFileBytes(path);
  switch (change) {
    case Change::kVanish:
      ASSERT_EQ(::unlink(path.c_str()), 0);
      break;
    case Change::kGrow:
      ASSERT_EQ(::truncate(path.c_str(), off_t(content.size() + 1)), 0);
      break;
    case Change::kShrink:
      ASSERT_EQ(::truncate(path.c_str(), off_t(content.size() - 1)), 0);
      break;
    case Change::kEditFirstByte:
      FlipByte(path, 0);
      break;
    case Change::kEditLastByte:
      FlipByte(path, off_t(content.size() - 1));
      break;
    case Change::kReplacedByOther:
      ReplaceWith(path, std::string(content.size(), '#'));
      break;
    case Change::kReplacedByEqualCopy:
      ReplaceWith(path, content);
      break;
    case Change::kLinkedToSource:
      ASSERT_EQ(::symlink(other.c_str(), (path + ".link").c_str()), 0);
      ASSERT_EQ(std::rename((path + ".link").c_str(), path.c_str()), 0);
      break;
    case Change::kTouched:
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
      break;
  }
}

// A host that runs `change` once: when the scan has ended, or at the n-th time the comparison
// passes a hold point.
class ChangingHost : public HeadlessHost {
 public:
  std::function<void()> change;
  int change_at_call = 0;  // 0: between the scan and the comparison
  int comparison_calls = 0;

  void SetProgressMax(int maximum) override {
    HeadlessHost::SetProgressMax(maximum);
    comparing_ = true;
    if (change_at_call == 0) Run();
  }
  void WaitIfHeld() override {
    HeadlessHost::WaitIfHeld();
    if (comparing_ && ++comparison_calls == change_at_call) Run();
  }

 private:
  void Run() {
    if (change) change();
    change = nullptr;
  }
  bool comparing_ = false;
};

// The contents of every file below `folder`, read through links.
std::multiset<std::string> Contents(const std::string& folder) {
  std::multiset<std::string> contents;
  for (const std::string& file : FilesBelow(folder)) contents.insert(ReadFileBytes(file));
  return contents;
}

// A searched tree of four equal files and one of the same size that differs.
struct ChangingTree {
  static constexpr size_t kSize = 40;
  FaultSearch search;
  std::string a, b, c, d, other;

  ChangingTree() {
    std::string content;
    for (size_t at = 0; at < kSize; ++at) content += char('a' + at % 26);
    a = search.tree.Write("a", content);
    b = search.tree.Write("b", content);
    c = search.tree.Write("c", content);
    d = search.tree.Write("d", content);
    other = search.tree.Write("other", std::string(kSize, 'z'));
    for (const std::string& file : {a, b, c, d, other}) AgeFile(file);
  }

  int GroupOf(const std::string& path) const {
    for (int group = 0; group < search.GroupCount(); ++group) {
      if (search.GroupPaths(group).contains(path)) return group;
    }
    return -1;
  }

  // Erases every group as the window does, and checks that no content lost its last copy and that
  // whatever was erased equalled its source.
  void EraseAllAndCheckNothingLost(const std::string& context) {
    const std::multiset<std::string> before = Contents(search.tree.Folder());
    for (int group = 0; group < search.GroupCount(); ++group) {
      const std::string source = search.SourcePath(group);
      for (const std::string& duplicate : search.DuplicatePaths(group)) {
        if (search.compared.SafeToErase(duplicate, source)) {
          EXPECT_EQ(ReadFileBytes(duplicate), ReadFileBytes(source)) << context;
        }
      }
      search.EraseGroup(group);
    }
    const std::multiset<std::string> after = Contents(search.tree.Folder());
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()),
              std::set<std::string>(before.begin(), before.end()))
        << context;
  }
};

ComparisonPass SmallBlocks() {
  // Blocks far smaller than the files and few files open at once: reading takes many steps, and
  // a change can land between any two of them.
  ComparisonLimits limits;
  limits.block_size = 16;
  limits.max_open_files = 2;
  limits.narrowing_budget = 64;
  limits.min_narrowing_chunk = 8;
  return [limits](ComparisonContext& context) { RunComparisonPass(context, limits); };
}

TEST(ChangingFiles, ChangeBetweenScanAndComparisonIsComparedAsItIsNow) {
  for (const Change change : kChanges) {
    ChangingTree tree;
    ChangingHost host;
    host.change = [&] { Apply(change, tree.b, tree.a); };
    tree.search.Run(host);

    ASSERT_EQ(tree.search.GroupCount(), 1) << Name(change);
    const std::set<std::string> group = tree.search.GroupPaths(0);
    if (change == Change::kLinkedToSource) {
      // a and b are one file under two names now. a comes first by name and is the source; its
      // other name is no duplicate of it.
      EXPECT_EQ(tree.search.SourcePath(0), tree.a);
      EXPECT_EQ(group, (std::set<std::string>{tree.a, tree.c, tree.d}));
    } else if (KeepsContent(change)) {
      EXPECT_EQ(group, (std::set<std::string>{tree.a, tree.b, tree.c, tree.d})) << Name(change);
    } else {
      EXPECT_EQ(group, (std::set<std::string>{tree.a, tree.c, tree.d})) << Name(change);
    }
    tree.EraseAllAndCheckNothingLost(Name(change));
  }
}

TEST(ChangingFiles, ChangeAtAnyMomentOfTheComparisonLosesNoCopy) {
  struct Pass {
    const char* name;
    ComparisonPass run;
  } passes[] = {{"default blocks", [](ComparisonContext& c) { RunComparisonPass(c); }},
                {"small blocks", SmallBlocks()}};
  for (const Pass& pass : passes) {
    // How many times an undisturbed comparison passes a hold point: every moment a change can land.
    ChangingHost quiet;
    {
      ChangingTree tree;
      tree.search.Run(quiet, pass.run);
    }
    ASSERT_GT(quiet.comparison_calls, 3) << pass.name;

    for (const Change change : kChanges) {
      for (int moment = 1; moment <= quiet.comparison_calls; ++moment) {
        const std::string context =
            std::string(pass.name) + ", " + Name(change) + " at call " + std::to_string(moment);
        ChangingTree tree;
        ChangingHost host;
        host.change_at_call = moment;
        host.change = [&] { Apply(change, tree.b, tree.a); };
        tree.search.Run(host, pass.run);

        // The files left alone stay one group whatever happened to their former equal.
        const int group = tree.GroupOf(tree.c);
        ASSERT_NE(group, -1) << context;
        EXPECT_EQ(tree.GroupOf(tree.d), group) << context;
        EXPECT_EQ(tree.GroupOf(tree.other), -1) << context;
        tree.EraseAllAndCheckNothingLost(context);
      }
    }
  }
}

TEST(ChangingFiles, ChangeAfterTheComparisonMakesSafeToEraseRefuse) {
  for (const Change change : kChanges) {
    for (const bool change_source : {false, true}) {
      const std::string context =
          std::string(Name(change)) + (change_source ? " (source)" : " (duplicate)");
      ChangingTree tree;
      tree.search.Run();
      ASSERT_EQ(tree.search.GroupCount(), 1) << context;
      const std::string source = tree.search.SourcePath(0);
      const std::vector<std::string> duplicates = tree.search.DuplicatePaths(0);
      ASSERT_EQ(duplicates.size(), 3u) << context;

      const std::string& changed = change_source ? source : duplicates[0];
      Apply(change, changed, change_source ? duplicates[1] : source);

      EXPECT_EQ(tree.search.compared.SafeToErase(duplicates[0], source), false) << context;
      // The duplicates left alone are still erasable, unless their source changed.
      EXPECT_EQ(tree.search.compared.SafeToErase(duplicates[2], source), !change_source) << context;
      tree.EraseAllAndCheckNothingLost(context);
    }
  }
}

}  // namespace
