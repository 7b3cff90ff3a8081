// SPDX-License-Identifier: MIT
// Line splitting of the string list, in memory and from a real file, against a plain model of the
// group file rules, and saving what was loaded gives back the same items.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/string_list.h"

using namespace klonyx;

namespace {

using Lines = std::vector<std::string>;

// One byte at a time: CR LF, CR alone and LF alone each end a line (so LF CR is two line ends),
// NUL ends the text, a final line end adds no empty item, a last line without an end is kept.
Lines ModelLines(std::string_view bytes) {
  Lines lines;
  std::string line;
  bool line_started = false;
  for (std::size_t at = 0; at < bytes.size() && bytes[at] != '\0'; ++at) {
    const char byte = bytes[at];
    if (byte == '\r' || byte == '\n') {
      lines.push_back(line);
      line.clear();
      line_started = false;
      if (byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
    } else {
      line += byte;
      line_started = true;
    }
  }
  if (line_started) lines.push_back(line);
  return lines;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

// One file in a private folder, reused by every run of the target and removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    if (::mkdtemp(folder_.data()) == nullptr) std::abort();
    name_ = folder_ + "/0.dgrp";
  }
  ~ScratchFile() {
    ::unlink(name_.c_str());
    ::rmdir(folder_.c_str());
  }
  const std::string& Name() const { return name_; }

 private:
  std::string folder_ = "/tmp/klonyx-fuzz-XXXXXX";
  std::string name_;
};

void WriteBytes(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good());
}

bool Holds(const klonyx::TStringList& list, const Lines& lines) {
  return std::equal(list.Items().begin(), list.Items().end(), lines.begin(), lines.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Lines expected = ModelLines(bytes);

  Check(klonyx::SplitLines(bytes) == expected);
  klonyx::TStringList in_memory;
  in_memory.Add("previous item");
  in_memory.SetText(bytes);
  Check(Holds(in_memory, expected));

  static const ScratchFile scratch;
  const std::string& file = scratch.Name();
  WriteBytes(file, bytes);
  klonyx::TStringList loaded;
  loaded.Add("previous item");
  loaded.LoadFromFile(file);
  Check(Holds(loaded, expected));

  loaded.SaveToFile(file);
  klonyx::TStringList reloaded;
  reloaded.LoadFromFile(file);
  Check(Holds(reloaded, expected));
  return 0;
}
