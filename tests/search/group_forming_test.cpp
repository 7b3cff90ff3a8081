// SPDX-License-Identifier: MIT
#include "search/group_forming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "search/compared_files.h"
#include "search/group_files.h"
#include "search/group_output.h"
#include "search/records.h"
#include "search/scanned_files.h"
#include "search/size_buckets.h"
#include "support/headless_host.h"
#include "support/temp_dir.h"

namespace klonyx {
namespace {

// Feeds hand-made verdicts to GroupFormer and checks the groups that come out: the sources the
// host gets, the group files, the records remembered for an erase and the count of passed-over
// files. The files are real, so that their identities are, but the classes come from the table and
// no content is compared. Buckets go in one at a time, each through Form, then EmitBefore with the
// next bucket's first record, then Finish, so a case also pins down when a group may leave.
constexpr int kNothing = ContentVerdict::kMatchesNothing;

// One split bucket: its records in list order and the class reading gave each.
struct Bucket {
  // The two vectors run in parallel: classes[i] belongs to records[i] and counts from 0 within its
  // own bucket. Records {0, 1, 2, 3} with {0, kNothing, 1, 0} put 0 and 3 together and leave 2
  // alone in class 1.
  std::vector<std::uint32_t> records;
  std::vector<int> classes;
};

struct GroupingCase {
  const char* what;
  std::uint32_t files;
  // The target has to be the smaller number because files are made in record order and a hard link
  // needs its target on disk.
  std::map<std::uint32_t, std::uint32_t> name_of;  // record → earlier record it is a link to
  std::vector<Bucket> buckets;                     // in the order of their first records
  // By id: the source's record, then its duplicates'.
  std::vector<std::vector<std::uint32_t>> groups;
  // A running total, one entry per bucket. In the interleaved case {1, 3, 4}, group {0, 3} leaves
  // after the first bucket while {2, 5} waits, as the next bucket starts at record 1; after the
  // second, {1, 4} and {2, 5} both leave.
  std::vector<std::size_t> emitted_after;  // groups handed on once each bucket is formed
  // Records that stand for names on a view of another device: a file system that may show any
  // other device's file under numbers of its own.
  std::set<std::uint32_t> on_view = {};
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; without
// it the struct would be shown as raw bytes.
void PrintTo(const GroupingCase& c, std::ostream* out) {
  *out << c.what;
}

// One class may give several groups or none. Five records of class 0 with 0 and 2 on a view give
// {0, 2} and {1, 3, 4}; two names of one file give nothing, since a second name of the source is
// no duplicate of it.
const GroupingCase kCases[] = {
    {"three copies", 3, {}, {{{0, 1, 2}, {0, 0, 0}}}, {{0, 1, 2}}, {1}},
    {"the source under a second name, then a copy",
     3,
     {{1, 0}},
     {{{0, 1, 2}, {0, 0, 0}}},
     {{0, 2}},
     {1}},
    {"a copy under two names: both are duplicates",
     4,
     {{3, 2}},
     {{{0, 1, 2, 3}, {0, 0, 0, 0}}},
     {{0, 1, 2, 3}},
     {1}},
    {"one file under two names and nothing else", 2, {{1, 0}}, {{{0, 1}, {0, 0}}}, {}, {0}},
    {"a record alone in its class, one matching nothing",
     4,
     {},
     {{{0, 1, 2, 3}, {0, kNothing, 1, 0}}},
     {{0, 3}},
     {1}},
    {"classes interleaved: ids follow the sources, not the classes",
     6,
     {},
     {{{0, 1, 2, 3, 4, 5}, {1, 0, 0, 2, 1, 2}}},
     {{0, 4}, {1, 2}, {3, 5}},
     {3}},
    {"buckets interleaved: a group waits for every earlier source",
     8,
     {},
     {{{0, 2, 3, 5}, {0, 1, 0, 1}}, {{1, 4}, {0, 0}}, {{6, 7}, {0, 0}}},
     {{0, 3}, {1, 4}, {2, 5}, {6, 7}},
     {1, 3, 4}},
    {"a bucket without groups lets the kept ones go",
     7,
     {},
     {{{0, 2, 4}, {1, 0, 0}}, {{1, 3}, {0, 1}}, {{5, 6}, {kNothing, 0}}},
     {{2, 4}},
     {0, 1, 1}},
    {"a view's name first: the two copies behind it are still a group",
     3,
     {},
     {{{0, 1, 2}, {0, 0, 0}}},
     {{1, 2}},
     {1},
     {0}},
    {"names on one view pair among themselves, and the disk's copies among theirs",
     5,
     {},
     {{{0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}}},
     {{0, 2}, {1, 3, 4}},
     {2},
     {0, 2}},
    {"a view's name between two copies stays alone",
     3,
     {},
     {{{0, 1, 2}, {0, 0, 0}}},
     {{0, 2}},
     {1},
     {1}},
    {"a view's name, then the first copy under a second name, then a copy",
     4,
     {{2, 1}},
     {{{0, 1, 2, 3}, {0, 0, 0, 0}}},
     {{1, 3}},
     {1},
     {0}},
};

// The name record `record` is listed under.
std::string NameOf(std::uint32_t record) {
  return std::string("f").append(std::to_string(record));
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat info {};
  // EXPECT rather than ASSERT, which needs a function returning void; after a failed stat the
  // identity is built from zeros.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return FileIdentity::Of(info);
}

class GroupForming : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupForming, FormsGroupsBySourceRuleInSourceOrder) {
  const GroupingCase& c = GetParam();
  TempDir tree;
  TempDir program;
  HeadlessHost host;
  TStringList file_list;
  TStringList group_list;
  ComparedFiles compared;
  ScannedFiles files(file_list);
  SearchStats stats;
  const std::uint32_t folder = files.AddFolder(tree.Folder(), IdentityOf(tree.Folder()).Key());
  const std::string escaped_folder = EscapeRecordPath(tree.Folder());
  std::vector<FileIdentity> identities;
  for (std::uint32_t record = 0; record < c.files; ++record) {
    const std::string name = NameOf(record);
    const auto link = c.name_of.find(record);
    if (link == c.name_of.end()) {
      tree.Write(name, "same bytes");
    } else {
      // Both names share one device and inode, so the identities read below agree and a second
      // name can be told from a copy.
      ASSERT_EQ(::link(tree.Path(NameOf(link->second)).c_str(), tree.Path(name).c_str()), 0);
    }
    identities.push_back(IdentityOf(tree.Path(name)));
    // Each view name moves by the same amount, so names on the view still share a device with one
    // another but not with the disk's files.
    if (c.on_view.contains(record)) {
      // As a view's device shows it: under the view's own device number.
      identities.back().device += 1000;
      identities.back().on_view = 1;
    }
    std::string file_record;
    // 10 is the length of "same bytes", the content of each file here.
    MakeScannedRecord(file_record, escaped_folder, name, 10);
    // Adding in record order puts record n at index n of file_list, which the checks below rely
    // on.
    files.AddFile(folder, file_record, 10);
  }
  GroupOutput output(host, program.Folder(), group_list, compared);
  ComparisonContext context{host, file_list, files, false, output, stats};
  GroupFormer former(context);

  std::uint64_t passed_over = 0;
  for (std::size_t bucket = 0; bucket < c.buckets.size(); ++bucket) {
    const Bucket& split = c.buckets[bucket];
    ContentVerdicts verdicts;
    verdicts.Assign(split.records.size());
    int classes = 0;
    for (std::size_t at = 0; at < split.records.size(); ++at) {
      verdicts[at].content_class = split.classes[at];
      verdicts[at].identity = identities[split.records[at]];
      if (split.classes[at] == kNothing) {
        verdicts[at].why = PassedOver::kUnreadable;
        ++passed_over;
      }
      // The highest class plus one is the number of classes: {1, 0, 0, 2, 1, 2} gives 3.
      classes = std::max(classes, split.classes[at] + 1);
    }
    // Buckets are ordered by first record, so no later one can bring a source below this bound,
    // and ids given up to it are final. After the last bucket kEnd lets the rest go.
    const std::uint32_t next_first =
        bucket + 1 < c.buckets.size() ? c.buckets[bucket + 1].records.front() : SizeBuckets::kEnd;
    former.Form(split.records, verdicts, classes, next_first);
    former.EmitBefore(next_first);
    output.Finish();  // the sources of the groups handed on reach the host once saved
    EXPECT_EQ(host.sources.size(), c.emitted_after[bucket]) << c.what << ", bucket " << bucket;
  }

  // Stops here on a mismatch, since the loop indexes host.sources by id.
  ASSERT_EQ(host.sources.size(), c.groups.size()) << c.what;
  std::size_t grouped = 0;
  for (std::size_t id = 0; id < c.groups.size(); ++id) {
    const std::vector<std::uint32_t>& group = c.groups[id];
    grouped += group.size();
    // The count leaves out the source: group {0, 1, 2} is announced with "2".
    EXPECT_EQ(host.sources[id],
              MakeSourceRecord(std::to_string(id), file_list.Get(int(group.front())),
                               std::to_string(group.size() - 1)))
        << c.what << ", id " << id;
    TStringList saved;
    saved.LoadFromFile(GroupFileName(program.Folder(), int(id)));
    TStringList duplicates;
    // Starts at 1 because the group file lists the duplicates without their source; their order is
    // compared too.
    for (std::size_t at = 1; at < group.size(); ++at) duplicates.Add(file_list.Get(int(group[at])));
    EXPECT_EQ(saved.Items(), duplicates.Items()) << c.what << ", id " << id;
  }
  // Every file of a group, and only those, is remembered for an erase.
  EXPECT_EQ(compared.Count(), grouped) << c.what;
  EXPECT_EQ(stats.passed_over[static_cast<std::size_t>(PassedOver::kUnreadable)], passed_over)
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupForming, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace klonyx
