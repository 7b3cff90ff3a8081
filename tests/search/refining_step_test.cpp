// SPDX-License-Identifier: MIT
// The stages of reading one bucket, each from partitions to partitions, on real files: one
// partition of equal-size files in, the partitions it parts into after its first blocks and after
// its last blocks, and the classes it ends in.
#include "search/bucket_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/headless_host.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

// Sets of records that share a partition, or a class, each of two or more.
using Groups = std::set<std::set<std::uint32_t>>;

constexpr std::size_t kSize = 64;

// A file of kSize bytes, all `fill` but `changes` (offset, byte).
std::string Content(char fill, std::vector<std::pair<std::size_t, char>> changes = {}) {
  std::string content(kSize, fill);
  for (const auto& [at, byte] : changes) content[at] = byte;
  return content;
}

struct Case {
  const char* name;
  std::vector<std::string> contents;  // one file each, in record order
  Groups after_first;                 // the partitions pending after the first blocks
  Groups after_last;                  // after the last blocks
  Groups classes;                     // at the end
  unsigned hash_bits = 128;
  int touched = -1;  // a file whose times are set right after its second read
};

std::vector<Case> Cases() {
  const std::string same = Content('s');
  std::vector<Case> cases = {
      {"all equal", {same, same, same}, {{0, 1, 2}}, {{0, 1, 2}}, {{0, 1, 2}}},
      {"all differ", {Content('a'), Content('b'), Content('c')}, {}, {}, {}},
      {"one differs at its first byte",
       {same, same, Content('s', {{0, 'x'}}), same},
       {{0, 1, 3}},
       {{0, 1, 3}},
       {{0, 1, 3}}},
      {"two pairs differ at their last byte",
       {same, Content('s', {{kSize - 1, 'x'}}), same, Content('s', {{kSize - 1, 'x'}})},
       {{0, 1, 2, 3}},
       {{0, 2}, {1, 3}},
       {{0, 2}, {1, 3}}},
      {"one differs in the middle",
       {same, same, Content('s', {{30, 'x'}})},
       {{0, 1, 2}},
       {{0, 1, 2}},
       {{0, 1}}},
      {"one changes right after a read",
       {same, same, same},
       {{0, 1, 2}},
       {{0, 1, 2}},
       {{0, 2}},
       128,
       1},
  };
  // Many files, more than are compared one with another: the rest are sorted by hashes of their
  // blocks, all of which collide when no bit of them is kept. Three first bytes, two last ones.
  Case collide{"hashes of all blocks collide", {}, {}, {}, {}, 0};
  std::map<int, std::set<std::uint32_t>> by_first, by_both;
  for (std::uint32_t file = 0; file < 20; ++file) {
    const int first = static_cast<int>(file % 3);
    const int last = static_cast<int>(file % 2);
    collide.contents.push_back(Content(
        'c', {{0, static_cast<char>('0' + first)}, {kSize - 1, static_cast<char>('a' + last)}}));
    by_first[first].insert(file);
    by_both[first * 2 + last].insert(file);
  }
  for (const auto& [first, files] : by_first) collide.after_first.insert(files);
  for (const auto& [both, files] : by_both) collide.after_last.insert(files);
  collide.classes = collide.after_last;
  cases.push_back(collide);
  return cases;
}

ComparisonLimits SmallBlocks(unsigned hash_bits) {
  ComparisonLimits limits;
  limits.first_block = 4;
  limits.last_block = 4;
  limits.block_size = 8;
  limits.whole_file = 0;
  limits.hash_bits = hash_bits;
  return limits;
}

class RefiningStep : public ::testing::Test {
 protected:
  // The records of each partition pending.
  static Groups Pending(BucketReader& reader) {
    Groups groups;
    for (const Partition& partition : reader.Partitions().Pending()) {
      std::set<std::uint32_t> records;
      for (const std::uint32_t member : partition.members)
        records.insert(reader.Files()[member].record);
      groups.insert(records);
    }
    return groups;
  }

  static Groups Classes(BucketReader& reader) {
    std::map<int, std::set<std::uint32_t>> by_class;
    for (const Member& member : reader.Files().Members()) {
      if (member.content_class >= 0) by_class[member.content_class].insert(member.record);
    }
    Groups groups;
    for (const auto& [content_class, records] : by_class) {
      if (records.size() > 1) groups.insert(records);
    }
    return groups;
  }

  TempDir dir_;
  HeadlessHost host_;
  SearchStats stats_;
};

TEST_F(RefiningStep, APartitionPartsWhereItsFilesDiffer) {
  for (const Case& c : Cases()) {
    std::vector<std::string> paths;
    for (std::size_t file = 0; file < c.contents.size(); ++file)
      paths.push_back(
          dir_.Write(std::string(c.name) + "/f" + std::to_string(file), c.contents[file]));
    struct stat touched {};
    if (c.touched >= 0) {
      ASSERT_EQ(::stat(paths[static_cast<std::size_t>(c.touched)].c_str(), &touched), 0);
    }
    int reads_of_touched = 0;
    ComparisonLimits limits = SmallBlocks(c.hash_bits);
    limits.after_each_read = [&](int file) {
      struct stat info {};
      if (c.touched < 0 || ::fstat(file, &info) != 0 || info.st_ino != touched.st_ino) return;
      if (++reads_of_touched != 2) return;
      const timespec time = {2000000, 0};
      const timespec times[2] = {time, time};
      ASSERT_EQ(::utimensat(AT_FDCWD, paths[static_cast<std::size_t>(c.touched)].c_str(), times, 0),
                0);
    };

    BucketReader reader(host_, stats_, limits, nullptr, 64);
    const NameOf name_of = [&](std::size_t at) { return EntryName{AT_FDCWD, paths[at]}; };
    ContentVerdicts verdicts;
    verdicts.Assign(paths.size());
    reader.Start(name_of, verdicts);
    std::vector<std::int32_t> member_of(paths.size(), -1);
    reader.OpenToHold(member_of);
    std::set<std::uint32_t> all;
    for (std::uint32_t file = 0; file < paths.size(); ++file) all.insert(file);
    ASSERT_EQ(Pending(reader), Groups{all}) << c.name << ": one partition of one size";

    reader.ReadFirstBlocks();
    EXPECT_EQ(Pending(reader), c.after_first) << c.name << ", after the first blocks";
    reader.ReadLastBlocks();
    EXPECT_EQ(Pending(reader), c.after_last) << c.name << ", after the last blocks";
    reader.SettlePending();
    EXPECT_TRUE(reader.Partitions().Empty()) << c.name;
    EXPECT_EQ(Classes(reader), c.classes) << c.name << ", the classes";
    if (c.touched >= 0) {
      EXPECT_GE(reads_of_touched, 2) << c.name;
      EXPECT_EQ(
          reader.Files()[static_cast<std::uint32_t>(member_of[static_cast<std::size_t>(c.touched)])]
              .why,
          PassedOver::kChanged)
          << c.name;
    }
    reader.Files().End(true);
  }
}

}  // namespace
