// SPDX-License-Identifier: MIT
#include "search/open_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <ratio>
#include <string>
#include <vector>

using namespace klonyx;

namespace {

// Entries are indexes plus one (0: free) into a list of keys, as the engine's tables hold them.
struct Keys {
  std::vector<std::uint64_t> keys;
  std::function<std::size_t(std::uint64_t)> hash;

  std::size_t HashOf(std::uint32_t entry) const { return hash(keys[entry - 1]); }
  std::uint32_t Add(std::uint64_t key) {
    keys.push_back(key);
    return static_cast<std::uint32_t>(keys.size());
  }
};

std::size_t Mixed(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xFF51AFD7ED558CCDull;
  key ^= key >> 33;
  return static_cast<std::size_t>(key);
}

struct Case {
  std::string name;
  std::function<std::size_t(std::uint64_t)> hash;
  std::uint64_t count;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"mixed keys", Mixed, 5000},
      {"keys hashed in sequence", [](std::uint64_t key) { return std::size_t(key); }, 5000},
      {"every key on one slot", [](std::uint64_t) { return std::size_t{5}; }, 300},
      // Every probe starts at the last slot, so each chain wraps to the first.
      {"every key on the last slot", [](std::uint64_t) { return SIZE_MAX; }, 300},
      {"hashes that differ only above the mask",
       [](std::uint64_t key) { return std::size_t(key << 40); }, 300},
  };
  return cases;
}

// Fills a table with keys 1000, 1003, 1006 ... and checks, after every entry, that the table keeps
// a power of two slots and is never fuller than MostUsed, then that every key is found as itself
// and keys in between are not.
template <typename MostUsed>
void FillAndFind(const Case& c) {
  SCOPED_TRACE(c.name);
  Keys keys{{}, c.hash};
  OpenTable<std::uint32_t, MostUsed> table;
  const auto hash_of = [&](std::uint32_t entry) { return keys.HashOf(entry); };
  for (std::uint64_t at = 0; at < c.count; ++at) {
    const std::uint64_t key = 1000 + 3 * at;
    table.Insert(c.hash(key), keys.Add(key), hash_of);
    ASSERT_EQ(table.Size(), at + 1);
    ASSERT_TRUE(std::has_single_bit(table.SlotCount()));
    ASSERT_LE(table.Size() * MostUsed::den, table.SlotCount() * MostUsed::num);
  }
  for (std::uint64_t at = 0; at < c.count; ++at) {
    for (const std::uint64_t key : {1000 + 3 * at, 1001 + 3 * at}) {
      const std::uint32_t* found =
          table.Find(c.hash(key), [&](std::uint32_t entry) { return keys.keys[entry - 1] == key; });
      if (key % 3 == 1000 % 3) {
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(keys.keys[*found - 1], key);
      } else {
        EXPECT_EQ(found, nullptr) << key;
      }
    }
  }
}

TEST(OpenTable, EveryKeyIsFoundAndNoOtherWhateverTheHashes) {
  for (const Case& c : Cases()) {
    FillAndFind<std::ratio<3, 4>>(c);
    FillAndFind<std::ratio<1, 2>>(c);
  }
}

TEST(OpenTable, GrowsToTwiceTheSlotsOnlyPastItsFullness) {
  Keys keys{{}, Mixed};
  const auto hash_of = [&](std::uint32_t entry) { return keys.HashOf(entry); };
  OpenTable<std::uint32_t> three_quarters;
  OpenTable<std::uint32_t, std::ratio<1, 2>> half;
  EXPECT_EQ(three_quarters.SlotCount(), 0u);
  for (std::uint64_t key = 0; key < 25; ++key) {
    const std::uint32_t entry = keys.Add(key);
    three_quarters.Insert(Mixed(key), entry, hash_of);
    half.Insert(Mixed(key), entry, hash_of);
    const std::size_t held = key + 1;
    EXPECT_EQ(three_quarters.SlotCount(), held <= 12 ? 16u : held <= 24 ? 32u : 64u) << held;
    EXPECT_EQ(half.SlotCount(), held <= 8 ? 16u : held <= 16 ? 32u : 64u) << held;
  }
}

TEST(OpenTable, ReservedRoomIsNotGrownAndAFullTableIsLeftAsItIs) {
  Keys keys{{}, Mixed};
  const auto hash_of = [&](std::uint32_t entry) { return keys.HashOf(entry); };
  OpenTable<std::uint32_t> table;
  table.Reserve(100);  // 100 at 3/4 need 134 slots
  EXPECT_EQ(table.SlotCount(), 256u);
  for (std::uint64_t key = 0; key < 100; ++key) table.Insert(Mixed(key), keys.Add(key), hash_of);
  EXPECT_EQ(table.SlotCount(), 256u);
  table.Reserve(1000);  // it holds entries: they stay where they are
  EXPECT_EQ(table.SlotCount(), 256u);
  EXPECT_EQ(table.Size(), 100u);

  table.Reset(10);
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.SlotCount(), 16u);
  EXPECT_EQ(table.Find(Mixed(5), [](std::uint32_t) { return true; }), nullptr);
  table.Clear();
  EXPECT_EQ(table.SlotCount(), 0u);
  EXPECT_EQ(table.Find(Mixed(5), [](std::uint32_t) { return true; }), nullptr);
}

// As a table of paths is kept: an entry found again is updated in place, a new one fills the free
// slot its probe ended at.
TEST(OpenTable, ProbeThenFillKeepsOneEntryAKey) {
  struct Slot {
    std::uint32_t key = 0;  // 0: free
    std::uint32_t value = 0;
    bool operator==(const Slot&) const = default;
  };
  OpenTable<Slot> table;
  const auto hash = [](std::uint32_t key) { return std::size_t{key % 4}; };  // many collide
  const auto hash_of = [&](const Slot& slot) { return hash(slot.key); };
  for (std::uint32_t round = 0; round < 3; ++round) {
    for (std::uint32_t key = 1; key <= 40; ++key) {
      table.MakeRoomForOne(hash_of);
      const std::size_t at =
          table.Probe(hash(key), [&](const Slot& slot) { return slot.key == key; });
      if (table[at].key == key) {
        table[at].value = round;
      } else {
        ASSERT_EQ(round, 0u) << key;
        table.Fill(at, Slot{key, round});
      }
    }
  }
  EXPECT_EQ(table.Size(), 40u);
  for (std::uint32_t key = 1; key <= 40; ++key) {
    const Slot* found = table.Find(hash(key), [&](const Slot& slot) { return slot.key == key; });
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(found->value, 2u) << key;
  }
}

// As a table of those that parted is read: every entry placed by one hash is visited, however the
// entries of other hashes are interleaved with them, also after the table grew.
TEST(OpenTable, EveryEntryOfAHashIsVisitedOnItsProbe) {
  Keys keys{{}, [](std::uint64_t key) { return std::size_t(key % 5); }};
  const auto hash_of = [&](std::uint32_t entry) { return keys.HashOf(entry); };
  OpenTable<std::uint32_t, std::ratio<1, 2>> table;
  table.Reserve(4);
  for (std::uint64_t key = 0; key < 100; ++key)
    table.Insert(keys.hash(key), keys.Add(key), hash_of);
  ASSERT_GT(table.SlotCount(), 16u);  // it grew
  for (std::uint64_t hash = 0; hash < 5; ++hash) {
    std::vector<std::uint64_t> visited;
    table.ForEachOnProbe(hash, [&](std::uint32_t entry) {
      if (keys.HashOf(entry) == hash) visited.push_back(keys.keys[entry - 1]);
    });
    std::sort(visited.begin(), visited.end());
    std::vector<std::uint64_t> expected;
    for (std::uint64_t key = hash; key < 100; key += 5) expected.push_back(key);
    EXPECT_EQ(visited, expected) << hash;
  }
}

}  // namespace
