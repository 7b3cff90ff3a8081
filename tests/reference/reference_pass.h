// SPDX-License-Identifier: MIT
#pragma once

#include "search/comparison_pass.h"

namespace klonyx {

// The pairwise comparison pass, written as plainly as possible: every remaining record is tested
// against every later one by size text, extension and content, each content test opening both
// files afresh and reading them 1024 bytes at a time. Its cost grows with the square of the number
// of files; it exists so the tests and the benchmark can hold the program's pass to its results.
void RunReferencePass(ComparisonContext& context);

}  // namespace klonyx
