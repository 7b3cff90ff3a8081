// SPDX-License-Identifier: MIT
// The work a helper splitter does on its thread for the splitter whose bucket it shares: each
// takes plain data (records, members, partitions) and gives plain data back.
#include "content_split.h"

namespace klonyx {

// Carries out one share of a bucket per call: turns of a partition, heads of a range of records,
// or whole partitions settled. Each call sets how many files may be open, then starts the file
// source afresh, which drops the members of an earlier share, and ends it before returning its
// results. Those results are plain lists matched by position, so they stay usable once the members
// behind them are gone.
std::vector<PassedOver> ContentSplitter::TakeTurnsFor(const NameOf& name_of,
                                                      ContentVerdicts& verdicts,
                                                      std::span<const std::uint32_t> records,
                                                      TurnTree& tree, std::size_t max_open) {
  files_.SetMaxOpen(max_open);
  files_.Start(name_of, verdicts);
  std::vector<PassedOver> why(records.size(), PassedOver::kNone);
  sorter_.TakeTurns(tree, records, why);
  files_.End(true);
  return why;
}

ContentSplitter::Heads ContentSplitter::HashHeadsFor(
    const NameOf& name_of, ContentVerdicts& verdicts, std::vector<std::int32_t>& member_of,
    std::size_t from, std::size_t to, std::span<HashedMember> hashed, std::size_t max_open) {
  files_.SetMaxOpen(max_open);
  files_.Start(name_of, verdicts);
  partitions_.Start();
  files_.Members().reserve(to - from);
  Heads heads;
  heads.hashed = hasher_.HashHeads(member_of, from, to, hashed);
  heads.records.reserve(files_.Members().size());
  heads.why.reserve(files_.Members().size());
  // Copied out before End(true) frees the members; an entry's place in both lists is the member's
  // index here.
  for (const Member& member : files_.Members()) {
    heads.records.push_back(member.record);
    heads.why.push_back(member.why);
  }
  files_.End(true);
  return heads;
}

ContentSplitter::Settled ContentSplitter::SettleFor(const NameOf& name_of,
                                                    ContentVerdicts& verdicts,
                                                    std::span<const std::uint32_t> records,
                                                    std::vector<Partition> partitions,
                                                    std::size_t max_open) {
  files_.SetMaxOpen(max_open);
  files_.Start(name_of, verdicts);
  partitions_.Start();
  files_.Members().reserve(records.size());
  // Start left no members, so each gets its position in `records` as its index: records 7 and 12
  // become members 0 and 1. The partitions pushed next must number their files the same way.
  for (const std::uint32_t record : records) files_.AddMember(record);
  for (Partition& partition : partitions) partitions_.Push(std::move(partition));
  SettlePending();
  // Closing comes before the verdicts are read: it checks files read since their last check once
  // more, and may still set `why` to kChanged. The members themselves are kept until End(true)
  // below.
  files_.End(false);
  Settled settled;
  settled.classes.reserve(records.size());
  settled.why.reserve(records.size());
  for (const Member& member : files_.Members()) {
    settled.classes.push_back(member.content_class);
    settled.why.push_back(member.why);
  }
  settled.class_count = partitions_.ClassCount();
  files_.End(true);
  partitions_.Release();
  return settled;
}

}  // namespace klonyx
