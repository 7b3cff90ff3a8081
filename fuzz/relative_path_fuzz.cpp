// SPDX-License-Identifier: MIT
// The relative folder rule against a model built on splitting names, and what any result must
// satisfy: no empty names, and the chosen folder joined with it leads back to the file's folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"

using namespace klonyx;

namespace {

using Names = std::vector<std::string>;

Names SplitNames(const std::string& folder) {
  Names names;
  std::istringstream in(folder);
  for (std::string name; std::getline(in, name, '/');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::string ModelRelativePath(const std::string& base, const std::string& target) {
  if (base.empty() || target.empty() || base[0] != '/' || target[0] != '/') return target;
  const Names from = SplitNames(base);
  const Names to = SplitNames(target);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string relative;
  for (std::size_t left = from.size() - common; left > 0; --left) relative += "../";
  for (std::size_t at = common; at < to.size(); ++at) relative += to[at] + "/";
  return relative;
}

// The names an absolute path leads to, ".." taking one name back.
Names Resolve(const std::string& path) {
  Names resolved;
  for (const std::string& name : SplitNames(path)) {
    if (name != "..") {
      resolved.push_back(name);
    } else if (!resolved.empty()) {
      resolved.pop_back();
    }
  }
  return resolved;
}

bool HasDotNames(const std::string& path) {
  for (const std::string& name : SplitNames(path)) {
    if (name == "." || name == "..") return true;
  }
  return false;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

// Folder texts made of few letters, so that names often agree and the interesting cases come up.
std::string FewLetters(FuzzedDataProvider& input, std::size_t max_length) {
  static constexpr char kLetters[] = {'/', '/', 'a', 'b', 'A', '.', ' ', '\xc4'};
  std::string text;
  const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, max_length);
  for (std::size_t at = 0; at < length && input.remaining_bytes() > 0; ++at) {
    text += kLetters[input.ConsumeIntegral<std::uint8_t>() % sizeof kLetters];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string base;
  std::string target;
  if (input.ConsumeBool()) {
    base = FewLetters(input, 24);
    target = FewLetters(input, 24);
  } else {
    base = input.ConsumeRandomLengthString(256);
    target = input.ConsumeRemainingBytesAsString();
  }

  const std::string relative = klonyx::ExtractRelativePath(base, target);
  Check(relative == ModelRelativePath(base, target));

  const bool absolute = !base.empty() && !target.empty() && base[0] == '/' && target[0] == '/';
  if (!absolute) return 0;
  Check(relative.find("//") == std::string::npos);
  Check(relative.empty() || (relative.front() != '/' && relative.back() == '/'));
  if (base.back() == '/' && !HasDotNames(base) && !HasDotNames(target)) {
    Check(Resolve(base + relative) == Resolve(target));
  }
  return 0;
}
