// SPDX-License-Identifier: MIT
#include "search/records.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/error.h"
#include "platform/paths.h"

using namespace klonyx;

namespace {

// An empty value is expected alike for a tag that is absent, one never closed and one with nothing
// between, so a caller can't tell these apart.
struct TagCase {
  const char* record;
  const char* tag;
  const char* value;
};

// The closing tag is looked for from the start of the record, not from the opening tag: in
// "</n>x<n>y</n>" it comes first, so the value is empty. Values are returned as text, which lets
// 4294967296, one past the 32-bit range, come back whole.
TEST(GetTagValue, ReadsFromTheFirstTagToTheFirstClosingTag) {
  const TagCase cases[] = {
      {"<n>/a.txt</n><r>0</r>", "<r>", "0"},
      {"<n>/a.txt</n><r>0</r>", "<n>", "/a.txt"},
      {"<id>12</id><n>/x</n><r>5</r><i>3</i>", "<i>", "3"},
      {"<id>12</id><n>/x</n><r>5</r><i>3</i>", "<id>", "12"},
      {"<n>/x</n><r>5</r>", "<id>", ""},
      {"<n>/x</n><r>5</r>", "<i>", ""},
      {"<n>/x", "<n>", ""},
      {"<n></n>", "<n>", ""},
      {"</n>x<n>y</n>", "<n>", ""},  // only the first closing tag counts
      {"<n>a b.c.d ąż</n>", "<n>", "a b.c.d ąż"},
      {"<r>4294967296</r>", "<r>", "4294967296"},
      {"", "<n>", ""},
      {"garbage", "<n>", ""},
      {"<n>x</n><n>y</n>", "<n>", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetTagValue(c.record, c.tag), c.value) << c.record << " " << c.tag;
  }
}

// A source record is the file record, unchanged, with the id put before it and the count after it.
// The size of 5000000000 doesn't fit in 32 bits, so it shows that sizes aren't narrowed on the way
// to text.
TEST(Records, OrdinaryNamesAreWrittenAsTheyAre) {
  const std::string file = MakeFileRecord("/foto/a.jpg", 512);
  EXPECT_EQ(file, "<n>/foto/a.jpg</n><r>512</r>");
  EXPECT_EQ(MakeSourceRecord("0", file, "2"), "<id>0</id><n>/foto/a.jpg</n><r>512</r><i>2</i>");
  EXPECT_EQ(MakeFileRecord("/big", 5'000'000'000ULL), "<n>/big</n><r>5000000000</r>");
}

TEST(Records, TheNameOfAScannedRecordIsItsEscapedLastName) {
  struct NameCase {
    std::string folder;
    std::string name;
  };
  const NameCase cases[] = {
      {"/d/", "a.txt"},    {"/d%/<x>/", "b"},   {"/", "%25"},           {"/d/", "a<b>\r\n%"},
      {"/d/", "<n>x<r>1"}, {"/d/", "\xff\xfe"}, {"/d/e/f/", ".hidden"},
  };
  for (const auto& c : cases) {
    std::string record;
    // The folder is passed already escaped and the name raw. Escaping the folder again would turn
    // the "%25" of "/d%/" into "%2525", and the result would no longer match the record made from
    // the whole path.
    MakeScannedRecord(record, EscapeRecordPath(c.folder), c.name, 7);
    EXPECT_EQ(RecordNameView(record), EscapeRecordPath(c.name)) << c.folder << c.name;
    EXPECT_EQ(RecordNameView(MakeFileRecord(c.folder + c.name, 7)), EscapeRecordPath(c.name))
        << c.folder << c.name;
  }
  // A record led by an id and one whose name is never closed both give an empty name rather than a
  // part of one.
  EXPECT_EQ(RecordNameView("<id>0</id><n>/a/b</n>"), "");
  EXPECT_EQ(RecordNameView("<n>/a/b"), "");
}

// The search compares extensions as the records keep them: that must tell raw extensions apart
// exactly as comparing them raw does.
TEST(Records, EscapedExtensionsAreEqualExactlyWhenRawOnesAre) {
  // The list pairs raw characters with names that already look like their escapes. "a.<" becomes
  // "a.%3C" while "a.%3C" becomes "a.%253C": they stay different only because the percent sign is
  // escaped too.
  const std::string names[] = {"a.txt", "a.TXT", "a",     "a.",      "a.%",    "a.%25",
                               "a.%3C", "a.%3c", "a.<",   "a.>",     "a.\r",   "a.\n",
                               "a%.b",  "a.b%",  "a.%0A", "%.%",     "a.\xff", "a.\xfe",
                               "a.<n>", "a%2",   ".%",    "a.tar.gz"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const std::string escaped_a = EscapeRecordPath(a);
      const std::string escaped_b = EscapeRecordPath(b);
      EXPECT_EQ(ExtractFileExtView(escaped_a) == ExtractFileExtView(escaped_b),
                ExtractFileExtView(a) == ExtractFileExtView(b))
          << a << " " << b;
      // Escaping adds no dot or slash, so the extension can be cut from the escaped name first and
      // decoded after: "a%.b" is held as "a%25.b", and both give ".b".
      EXPECT_EQ(DecodeRecordPath(ExtractFileExtView(escaped_a)), ExtractFileExtView(a)) << a;
    }
  }
}

// Fields are found by their first tag, so a raw "/d/x<r>1</r>" would make the size read as 1
// instead of 3, and a raw "</n>" would end the name early.
TEST(Records, HostileNamesRoundTripAndNeverCutTheRecord) {
  const std::string names[] = {"/d/a</n>b",
                               "/d/%3C",
                               "/d/x<r>1</r>",
                               "/d/line\nbreak\r",
                               std::string("/d/\xff\xfe bad utf8"),
                               "/d/100%",
                               "/d/<id>"};
  for (const auto& name : names) {
    const std::string record = MakeSourceRecord("7", MakeFileRecord(name, 3), "1");
    EXPECT_EQ(RecordPath(record), name);
    EXPECT_EQ(GetTagValue(record, "<r>"), "3");
    EXPECT_EQ(RecordGroupId(record), 7);
    EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(Records, FieldsAreReplacedAndReadWithTheOthersKeptAsText) {
  const std::string source = MakeSourceRecord("4", MakeFileRecord("/d/a<1>", 30), "2");
  const std::string other = MakeFileRecord("/e/b%", 31);
  // Only the file part is swapped: id 4 and count 2 stay, though the new name and size differ in
  // length from the old ones.
  EXPECT_EQ(WithFileRecord(source, other), MakeSourceRecord("4", other, "2"));
  EXPECT_EQ(WithDuplicateCount(source, 17),
            MakeSourceRecord("4", MakeFileRecord("/d/a<1>", 30), "17"));
  EXPECT_EQ(FileRecordOf(source), MakeFileRecord("/d/a<1>", 30));
  EXPECT_EQ(RecordSizeText(source), "30");
  EXPECT_EQ(RecordDuplicateCount(source), "2");
  // A bare file record has no count field, which reads as empty text, not as "0".
  EXPECT_EQ(RecordDuplicateCount(other), "");
}

// A missing id throws just as a malformed one does, so no group number is made up for it. The last
// value is the largest a signed 32-bit integer holds.
TEST(Records, GroupIdThatIsNotANumberThrows) {
  EXPECT_THROW(RecordGroupId("<id>x1</id>"), klonyx::Exception);
  EXPECT_THROW(RecordGroupId("<n>/a</n>"), klonyx::Exception);
  EXPECT_EQ(RecordGroupId("<id>2147483647</id>"), 2147483647);
}

TEST(Records, EscapingKeepsOrdinaryNamesAndRoundTripsEveryByte) {
  EXPECT_EQ(EscapeRecordPath("/foto/zdjęcie 1.jpg"), "/foto/zdjęcie 1.jpg");
  EXPECT_EQ(EscapeRecordPath("a%<>\r\nb"), "a%25%3C%3E%0D%0Ab");
  EXPECT_EQ(DecodeRecordPath("%41%zz%"), "%41%zz%");  // unknown sequences stay as they are
  // The fixed seed gives the same paths on every run, so a failure can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string path(random() % 12, '\0');
    // The literal has eight characters before its terminator, so the remainder picks one of them
    // and never the terminator. Lengths run from 0 to 11, which covers the empty path too.
    for (char& byte : path) byte = "%<>\r\n/a\xff"[random() % 8];
    const std::string escaped = EscapeRecordPath(path);
    EXPECT_EQ(escaped.find_first_of("<>\r\n"), std::string::npos);
    EXPECT_EQ(DecodeRecordPath(escaped), path);
  }
}

}  // namespace
