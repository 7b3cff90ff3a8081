// SPDX-License-Identifier: MIT
// A saved file is taken back only while it is the very file saved.
#include "platform/saved_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

using namespace klonyx;

namespace {

TEST(RemoveSavedFile, RemovesOnlyARegularFileHoldingTheTextSaved) {
  const std::string text = "<n>a<r>1\r\n<n>b<r>2\r\n";
  // The makers are plain function pointers, so their lambdas can't capture and are given the
  // folder and the text instead.
  struct Case {
    const char* what;
    void (*make)(const TempDir& folder, const std::string& text);
    bool removed;
  };
  const Case cases[] = {
      {"the file saved", [](const TempDir& f, const std::string& t) { f.Write("7.dgrp", t); },
       true},
      {"other content of the same length",
       [](const TempDir& f, const std::string& t) {
         // The length equals that of the saved text, so a comparison of sizes alone would wrongly
         // accept this file.
         f.Write("7.dgrp", std::string(t.size(), 'x'));
       },
       false},
      {"the text and more",
       [](const TempDir& f, const std::string& t) { f.Write("7.dgrp", t + "more"); }, false},
      {"a link to a file holding the text",
       [](const TempDir& f, const std::string& t) {
         // Reading through the link would give exactly the saved text, so the entry itself has to
         // be seen as a link for the removal to be refused.
         ASSERT_EQ(::symlink(f.Write("target", t).c_str(), f.Path("7.dgrp").c_str()), 0);
       },
       false},
      {"a folder", [](const TempDir& f, const std::string&) { f.Mkdir("7.dgrp"); }, false},
      {"nothing", [](const TempDir&, const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps an entry that was rightly left in place from meeting the
    // next case under the same name.
    const TempDir folder;
    c.make(folder, text);
    // The status is taken without following links, so a link counts as an entry of its own,
    // whatever its target.
    const bool stood = std::filesystem::symlink_status(folder.Path("7.dgrp")).type() !=
                       std::filesystem::file_type::not_found;
    EXPECT_EQ(RemoveSavedFile(folder.Folder(), "7.dgrp", text), c.removed) << c.what;
    const bool stands = std::filesystem::symlink_status(folder.Path("7.dgrp")).type() !=
                        std::filesystem::file_type::not_found;
    // With nothing there at first, this expects nothing afterwards as well; otherwise the entry
    // must be gone exactly when removal was reported.
    EXPECT_EQ(stands, stood && !c.removed) << c.what;
    // What a link points to is never touched.
    if (std::filesystem::exists(folder.Path("target"))) {
      EXPECT_EQ(ReadFileBytes(folder.Path("target")), text) << c.what;
    }
  }
}

}  // namespace
