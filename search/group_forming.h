// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <queue>
#include <vector>

#include "search/comparison_pass.h"
#include "search/content_verdicts.h"

namespace klonyx {

// Forms the groups of each split bucket by the source rule and hands them to the output in the
// order of their sources, so that ids follow the working list wherever the buckets lie in it.
class GroupFormer {
 public:
  explicit GroupFormer(ComparisonContext& context) : context_(context) {}

  // `bucket_records` are a bucket's records in list order, `verdicts` one per record, their classes
  // numbered below `class_count`. Within each class of equal content the first record is the
  // source, and every later record that cannot be the source file itself under another name is its
  // duplicate. The source's other names match nothing; what a view on another device shows is
  // grouped among its like by the same rule, as a pairwise comparison of the list would group it.
  // Each group's files are remembered at once, as they were read; groups whose sources come before
  // `record` are emitted at once too, the others kept until their turn.
  void Form(const std::vector<std::uint32_t>& bucket_records, ContentVerdicts& verdicts,
            int class_count, std::uint32_t record);
  // Emits every group kept whose source comes before `record`, one at a time.
  void EmitBefore(std::uint32_t record);

 private:
  // A group's records in the working list, its source first.
  using Group = std::vector<std::uint32_t>;
  struct SourceLater {
    bool operator()(const Group& a, const Group& b) const { return a.front() > b.front(); }
  };
  void Emit(const Group& group);

  ComparisonContext& context_;
  std::priority_queue<Group, std::vector<Group>, SourceLater> kept_;
  int formed_ = 0;  // groups formed so far, each remembered under its number
};

}  // namespace klonyx
