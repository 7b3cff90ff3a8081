// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace klonyx {

// The order of a folder's entries: by name, each name read as UTF-8 with every byte that is not
// part of a valid sequence taken as a character of its own (U+DC80 + byte), every character
// upper-cased by the Unicode simple mapping, compared by code point; names equal that way are
// ordered by their bytes. So "a.txt" and "A.TXT" sit together, "ł" comes after "z" as "Ł" after
// "Z", and two copies of one tree list alike on any file system.

// The simple uppercase mapping of Unicode 15.0 (the character itself when it has none).
char32_t SimpleUpperCase(char32_t code_point);

// Appends to `key` the bytes whose order, compared as unsigned bytes, is the order of `name`
// upper-cased by code point: UTF-8 of the upper-cased characters, a lone byte as the three-byte
// form of its U+DC80 + byte. Most names are ASCII, and their key is as long as the name.
void AppendNameKey(std::string_view name, std::string& key);

// True when an entry named `a`, whose key (AppendNameKey) is `key_a`, comes before one named `b`
// with the key `key_b` in a folder's listing: by key, names of equal keys by their bytes.
inline bool KeyedNameBefore(std::string_view key_a, std::string_view a, std::string_view key_b,
                            std::string_view b) {
  const int order = key_a.compare(key_b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace klonyx
