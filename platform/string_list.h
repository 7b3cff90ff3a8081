// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/packed_texts.h"

namespace klonyx {

// An ordered list of byte strings that saves to and loads from a text file, one item per line.
// Saved items end in CR LF; loading accepts CR LF, CR or LF, and a NUL byte ends the text.
class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  // Throws Exception("List index out of bounds (i)") for an index outside the list. The text stays
  // valid while items are only added: a put, a delete, a clear or a load may move it.
  std::string_view Get(int index) const;
  void Put(int index, std::string_view item);
  void Delete(int index);

  void Add(std::string_view item) { items_.push_back(item); }
  void Clear() { items_.clear(); }
  void Reverse();

  // Replaces the items by the lines of `text` (the loading rules above).
  void SetText(std::string_view text);
  // The items, each followed by CR LF.
  std::string Text() const;

  // A file within a HeldFolder is reached through it; errors name `file_name` as given.
  //
  // Creates or empties the file, holding it exclusively while writing. Throws
  // "Cannot create file "name". reason" or, when the disk takes fewer bytes, "Stream write error"
  // (the file keeps what was written).
  void SaveToFile(const std::string& file_name) const;
  // Throws "Cannot open file "name". reason"; the list keeps its items then.
  void LoadFromFile(const std::string& file_name);

  // Packed: a list of a million records holds their bytes, not a heap block each, and grows
  // without ever moving them all at once, which would stall a window.
  using Storage = PackedTexts;
  const Storage& Items() const { return items_; }
  Storage& Items() { return items_; }

 private:
  void CheckIndex(int index) const;

  Storage items_;
};

// Splits a text into lines by the loading rules of TStringList.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace klonyx
