// SPDX-License-Identifier: MIT
// The uppercase table of the name order against Qt's character database.
#include <gtest/gtest.h>

#include <QChar>

#include "search/name_order.h"

namespace {

TEST(SimpleUpperCase, AgreesWithTheCharacterDatabaseForEveryCodePoint) {
  if (QChar::currentUnicodeVersion() != QChar::Unicode_14_0) {
    GTEST_SKIP() << "Qt's character database is of another Unicode version";
  }
  // Qt keeps a letter whose full mapping is longer than one character, where the simple mapping
  // changes it: the Greek letters with ypogegrammeni map to those with prosgegrammeni.
  const auto simple_where_qt_keeps = [](char32_t code_point) -> char32_t {
    if ((code_point >= 0x1F80 && code_point <= 0x1F87) ||
        (code_point >= 0x1F90 && code_point <= 0x1F97) ||
        (code_point >= 0x1FA0 && code_point <= 0x1FA7)) {
      return code_point + 8;
    }
    if (code_point == 0x1FB3 || code_point == 0x1FC3 || code_point == 0x1FF3) return code_point + 9;
    return code_point;
  };
  int differences = 0;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    char32_t expected = QChar::toUpper(code_point);
    if (expected == code_point) expected = simple_where_qt_keeps(code_point);
    if (klonyx::SimpleUpperCase(code_point) != expected && ++differences <= 10) {
      ADD_FAILURE() << std::hex << "U+" << unsigned(code_point) << ": "
                    << unsigned(klonyx::SimpleUpperCase(code_point)) << " instead of "
                    << unsigned(expected);
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(SimpleUpperCase, PolishLettersAndTheSimpleMappingsThatAreNotTheFullOnes) {
  const std::pair<char32_t, char32_t> cases[] = {
      {U'ą', U'Ą'},     {U'ć', U'Ć'}, {U'ę', U'Ę'}, {U'ł', U'Ł'}, {U'ń', U'Ń'},
      {U'ó', U'Ó'},     {U'ś', U'Ś'}, {U'ź', U'Ź'}, {U'ż', U'Ż'}, {U'Ł', U'Ł'},
      {U'a', U'A'},     {U'_', U'_'}, {U'ß', U'ß'},  // full mapping "SS", no simple one
      {U'ǅ', U'Ǆ'},                                  // title case
      {U'ı', U'I'},                                  // dotless i
      {U'ÿ', U'Ÿ'},                                  // Latin-1 to Latin Extended-A
      {U'ᾳ', U'ᾼ'},                                  // full mapping "ΑΙ"
      {0xDCB3, 0xDCB3},                              // a byte that is no UTF-8
  };
  for (const auto& [code_point, upper] : cases) {
    EXPECT_EQ(unsigned(klonyx::SimpleUpperCase(code_point)), unsigned(upper))
        << std::hex << unsigned(code_point);
  }
}

}  // namespace
