// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <ratio>
#include <vector>

namespace klonyx {

// A hash table of small slots with open addressing: a power of two slots, at most `MostUsed` of
// them used, linear probing, twice the slots when it would be fuller. The engine's tables hold
// millions of entries, each a number or two naming something kept elsewhere, so a slot costs a few
// bytes and no node; what an entry is, what it is found by and how it is hashed stay with the user,
// who passes them to each call:
// - a slot equal to Slot{} is free; every other value is an entry;
// - `hash` is the hash an entry is placed by, and `hash_of(slot)` gives it again for an entry held
//   when the table grows;
// - `matches(slot)` tells whether an entry is the one looked for.
// Entries are never removed one by one; Clear and Reset empty the table.
template <typename Slot, typename MostUsed = std::ratio<3, 4>>
class OpenTable {
  static_assert(MostUsed::num > 0 && MostUsed::num < MostUsed::den,
                "a table needs a free slot to end every probe");

 public:
  static constexpr std::size_t kFirstSlots = 16;

  std::size_t Size() const { return used_; }
  std::size_t SlotCount() const { return slots_.size(); }
  const Slot& operator[](std::size_t at) const { return slots_[at]; }
  Slot& operator[](std::size_t at) { return slots_[at]; }

  // No entries, and no memory held.
  void Clear() {
    slots_ = std::vector<Slot>();
    used_ = 0;
  }
  // No entries, and room for `entries` without growing.
  void Reset(std::size_t entries) {
    slots_.assign(SlotsFor(entries), Slot{});
    used_ = 0;
  }
  // Room for `entries` before any is placed, so a table whose size is known is made once: grown a
  // doubling at a time, a table holds its old slots and its new ones at once. A table that holds
  // entries already is left as it is.
  void Reserve(std::size_t entries) {
    if (used_ == 0 && SlotsFor(entries) > slots_.size()) Reset(entries);
  }

  // Grows the table, when one more entry would make it fuller than MostUsed. Every index Probe
  // gave before is then void.
  template <typename HashOf>
  void MakeRoomForOne(const HashOf& hash_of) {
    if ((used_ + 1) * MostUsed::den > slots_.size() * MostUsed::num) Grow(hash_of);
  }
  // The index of the first slot on the probe for `hash` that is free or that `matches`; the table
  // must have slots.
  template <typename Matches>
  std::size_t Probe(std::size_t hash, const Matches& matches) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      if (Free(slots_[at]) || matches(slots_[at])) return at;
    }
  }
  // Puts `entry` in the free slot `at` that Probe gave after MakeRoomForOne.
  void Fill(std::size_t at, const Slot& entry) {
    slots_[at] = entry;
    ++used_;
  }
  // Adds `entry`, placed by `hash`, even where an equal one is held.
  template <typename HashOf>
  void Insert(std::size_t hash, const Slot& entry, const HashOf& hash_of) {
    MakeRoomForOne(hash_of);
    Fill(Probe(hash, [](const Slot&) { return false; }), entry);
  }
  // The first entry on the probe for `hash` that `matches`, or null.
  template <typename Matches>
  const Slot* Find(std::size_t hash, const Matches& matches) const {
    if (slots_.empty()) return nullptr;
    const Slot& found = slots_[Probe(hash, matches)];
    return Free(found) ? nullptr : &found;
  }
  // Calls `visit(slot)` for each entry on the probe for `hash`: every entry placed by that hash,
  // and others that share its slots.
  template <typename Visit>
  void ForEachOnProbe(std::size_t hash, const Visit& visit) const {
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; !Free(slots_[at]); at = (at + 1) & mask) visit(slots_[at]);
  }

 private:
  static bool Free(const Slot& slot) { return slot == Slot{}; }
  static std::size_t SlotsFor(std::size_t entries) {
    const std::size_t needed = (entries * MostUsed::den + MostUsed::num - 1) / MostUsed::num;
    return std::bit_ceil(std::max(kFirstSlots, needed));
  }
  template <typename HashOf>
  void Grow(const HashOf& hash_of) {
    std::vector<Slot> grown(std::max(kFirstSlots, 2 * slots_.size()));
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : slots_) {
      if (Free(slot)) continue;
      std::size_t at = hash_of(slot) & mask;
      while (!Free(grown[at])) at = (at + 1) & mask;
      grown[at] = slot;
    }
    slots_ = std::move(grown);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace klonyx
