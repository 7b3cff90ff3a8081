// SPDX-License-Identifier: MIT
#include "name_order.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace klonyx {

namespace {

// Code points first..last, every `step`th of them, map to code point + delta.
struct UpperRange {
  // The table needs its ranges sorted by this field and free of overlap, because the lookup tests
  // only the last range that starts at or below a code point.
  char32_t first;
  // Inclusive, so a single mapping has first equal to last.
  char32_t last;
  // Signed, since an uppercase form can lie on either side: 0x00E0 goes down 32 to 0x00C0, while
  // 0x00FF goes up 121 to 0x0178.
  std::int32_t delta;
  // A step of 2 serves stretches where the two cases alternate: in 0x0101 to 0x012F only the odd
  // code points map. It must not be 0, as the lookup divides by it.
  std::uint32_t step;
};

// Every simple uppercase mapping above ASCII (UnicodeData.txt, field 12; the same in Unicode 14.0
// and 15.0), as ranges in order of their first code point, taken from ICU's u_toupper. A table of
// our own, not the C library's towupper: that one depends on the locale, and the order of a
// folder must not.
constexpr UpperRange kUpperRanges[] = {
    {0x00B5, 0x00B5, 743, 1},   {0x00E0, 0x00F6, -32, 1},    {0x00F8, 0x00FE, -32, 1},
    {0x00FF, 0x00FF, 121, 1},   {0x0101, 0x012F, -1, 2},     {0x0131, 0x0131, -232, 1},
    {0x0133, 0x0137, -1, 2},    {0x013A, 0x0148, -1, 2},     {0x014B, 0x0177, -1, 2},
    {0x017A, 0x017E, -1, 2},    {0x017F, 0x017F, -300, 1},   {0x0180, 0x0180, 195, 1},
    {0x0183, 0x0185, -1, 2},    {0x0188, 0x0188, -1, 1},     {0x018C, 0x018C, -1, 1},
    {0x0192, 0x0192, -1, 1},    {0x0195, 0x0195, 97, 1},     {0x0199, 0x0199, -1, 1},
    {0x019A, 0x019A, 163, 1},   {0x019E, 0x019E, 130, 1},    {0x01A1, 0x01A5, -1, 2},
    {0x01A8, 0x01A8, -1, 1},    {0x01AD, 0x01AD, -1, 1},     {0x01B0, 0x01B0, -1, 1},
    {0x01B4, 0x01B6, -1, 2},    {0x01B9, 0x01B9, -1, 1},     {0x01BD, 0x01BD, -1, 1},
    {0x01BF, 0x01BF, 56, 1},    {0x01C5, 0x01C5, -1, 1},     {0x01C6, 0x01C6, -2, 1},
    {0x01C8, 0x01C8, -1, 1},    {0x01C9, 0x01C9, -2, 1},     {0x01CB, 0x01CB, -1, 1},
    {0x01CC, 0x01CC, -2, 1},    {0x01CE, 0x01DC, -1, 2},     {0x01DD, 0x01DD, -79, 1},
    {0x01DF, 0x01EF, -1, 2},    {0x01F2, 0x01F2, -1, 1},     {0x01F3, 0x01F3, -2, 1},
    {0x01F5, 0x01F5, -1, 1},    {0x01F9, 0x021F, -1, 2},     {0x0223, 0x0233, -1, 2},
    {0x023C, 0x023C, -1, 1},    {0x023F, 0x0240, 10815, 1},  {0x0242, 0x0242, -1, 1},
    {0x0247, 0x024F, -1, 2},    {0x0250, 0x0250, 10783, 1},  {0x0251, 0x0251, 10780, 1},
    {0x0252, 0x0252, 10782, 1}, {0x0253, 0x0253, -210, 1},   {0x0254, 0x0254, -206, 1},
    {0x0256, 0x0257, -205, 1},  {0x0259, 0x0259, -202, 1},   {0x025B, 0x025B, -203, 1},
    {0x025C, 0x025C, 42319, 1}, {0x0260, 0x0260, -205, 1},   {0x0261, 0x0261, 42315, 1},
    {0x0263, 0x0263, -207, 1},  {0x0265, 0x0265, 42280, 1},  {0x0266, 0x0266, 42308, 1},
    {0x0268, 0x0268, -209, 1},  {0x0269, 0x0269, -211, 1},   {0x026A, 0x026A, 42308, 1},
    {0x026B, 0x026B, 10743, 1}, {0x026C, 0x026C, 42305, 1},  {0x026F, 0x026F, -211, 1},
    {0x0271, 0x0271, 10749, 1}, {0x0272, 0x0272, -213, 1},   {0x0275, 0x0275, -214, 1},
    {0x027D, 0x027D, 10727, 1}, {0x0280, 0x0280, -218, 1},   {0x0282, 0x0282, 42307, 1},
    {0x0283, 0x0283, -218, 1},  {0x0287, 0x0287, 42282, 1},  {0x0288, 0x0288, -218, 1},
    {0x0289, 0x0289, -69, 1},   {0x028A, 0x028B, -217, 1},   {0x028C, 0x028C, -71, 1},
    {0x0292, 0x0292, -219, 1},  {0x029D, 0x029D, 42261, 1},  {0x029E, 0x029E, 42258, 1},
    {0x0345, 0x0345, 84, 1},    {0x0371, 0x0373, -1, 2},     {0x0377, 0x0377, -1, 1},
    {0x037B, 0x037D, 130, 1},   {0x03AC, 0x03AC, -38, 1},    {0x03AD, 0x03AF, -37, 1},
    {0x03B1, 0x03C1, -32, 1},   {0x03C2, 0x03C2, -31, 1},    {0x03C3, 0x03CB, -32, 1},
    {0x03CC, 0x03CC, -64, 1},   {0x03CD, 0x03CE, -63, 1},    {0x03D0, 0x03D0, -62, 1},
    {0x03D1, 0x03D1, -57, 1},   {0x03D5, 0x03D5, -47, 1},    {0x03D6, 0x03D6, -54, 1},
    {0x03D7, 0x03D7, -8, 1},    {0x03D9, 0x03EF, -1, 2},     {0x03F0, 0x03F0, -86, 1},
    {0x03F1, 0x03F1, -80, 1},   {0x03F2, 0x03F2, 7, 1},      {0x03F3, 0x03F3, -116, 1},
    {0x03F5, 0x03F5, -96, 1},   {0x03F8, 0x03F8, -1, 1},     {0x03FB, 0x03FB, -1, 1},
    {0x0430, 0x044F, -32, 1},   {0x0450, 0x045F, -80, 1},    {0x0461, 0x0481, -1, 2},
    {0x048B, 0x04BF, -1, 2},    {0x04C2, 0x04CE, -1, 2},     {0x04CF, 0x04CF, -15, 1},
    {0x04D1, 0x052F, -1, 2},    {0x0561, 0x0586, -48, 1},    {0x10D0, 0x10FA, 3008, 1},
    {0x10FD, 0x10FF, 3008, 1},  {0x13F8, 0x13FD, -8, 1},     {0x1C80, 0x1C80, -6254, 1},
    {0x1C81, 0x1C81, -6253, 1}, {0x1C82, 0x1C82, -6244, 1},  {0x1C83, 0x1C84, -6242, 1},
    {0x1C85, 0x1C85, -6243, 1}, {0x1C86, 0x1C86, -6236, 1},  {0x1C87, 0x1C87, -6181, 1},
    {0x1C88, 0x1C88, 35266, 1}, {0x1D79, 0x1D79, 35332, 1},  {0x1D7D, 0x1D7D, 3814, 1},
    {0x1D8E, 0x1D8E, 35384, 1}, {0x1E01, 0x1E95, -1, 2},     {0x1E9B, 0x1E9B, -59, 1},
    {0x1EA1, 0x1EFF, -1, 2},    {0x1F00, 0x1F07, 8, 1},      {0x1F10, 0x1F15, 8, 1},
    {0x1F20, 0x1F27, 8, 1},     {0x1F30, 0x1F37, 8, 1},      {0x1F40, 0x1F45, 8, 1},
    {0x1F51, 0x1F57, 8, 2},     {0x1F60, 0x1F67, 8, 1},      {0x1F70, 0x1F71, 74, 1},
    {0x1F72, 0x1F75, 86, 1},    {0x1F76, 0x1F77, 100, 1},    {0x1F78, 0x1F79, 128, 1},
    {0x1F7A, 0x1F7B, 112, 1},   {0x1F7C, 0x1F7D, 126, 1},    {0x1F80, 0x1F87, 8, 1},
    {0x1F90, 0x1F97, 8, 1},     {0x1FA0, 0x1FA7, 8, 1},      {0x1FB0, 0x1FB1, 8, 1},
    {0x1FB3, 0x1FB3, 9, 1},     {0x1FBE, 0x1FBE, -7205, 1},  {0x1FC3, 0x1FC3, 9, 1},
    {0x1FD0, 0x1FD1, 8, 1},     {0x1FE0, 0x1FE1, 8, 1},      {0x1FE5, 0x1FE5, 7, 1},
    {0x1FF3, 0x1FF3, 9, 1},     {0x214E, 0x214E, -28, 1},    {0x2170, 0x217F, -16, 1},
    {0x2184, 0x2184, -1, 1},    {0x24D0, 0x24E9, -26, 1},    {0x2C30, 0x2C5F, -48, 1},
    {0x2C61, 0x2C61, -1, 1},    {0x2C65, 0x2C65, -10795, 1}, {0x2C66, 0x2C66, -10792, 1},
    {0x2C68, 0x2C6C, -1, 2},    {0x2C73, 0x2C73, -1, 1},     {0x2C76, 0x2C76, -1, 1},
    {0x2C81, 0x2CE3, -1, 2},    {0x2CEC, 0x2CEE, -1, 2},     {0x2CF3, 0x2CF3, -1, 1},
    {0x2D00, 0x2D25, -7264, 1}, {0x2D27, 0x2D27, -7264, 1},  {0x2D2D, 0x2D2D, -7264, 1},
    {0xA641, 0xA66D, -1, 2},    {0xA681, 0xA69B, -1, 2},     {0xA723, 0xA72F, -1, 2},
    {0xA733, 0xA76F, -1, 2},    {0xA77A, 0xA77C, -1, 2},     {0xA77F, 0xA787, -1, 2},
    {0xA78C, 0xA78C, -1, 1},    {0xA791, 0xA793, -1, 2},     {0xA794, 0xA794, 48, 1},
    {0xA797, 0xA7A9, -1, 2},    {0xA7B5, 0xA7C3, -1, 2},     {0xA7C8, 0xA7CA, -1, 2},
    {0xA7D1, 0xA7D1, -1, 1},    {0xA7D7, 0xA7D9, -1, 2},     {0xA7F6, 0xA7F6, -1, 1},
    {0xAB53, 0xAB53, -928, 1},  {0xAB70, 0xABBF, -38864, 1}, {0xFF41, 0xFF5A, -32, 1},
    {0x10428, 0x1044F, -40, 1}, {0x104D8, 0x104FB, -40, 1},  {0x10597, 0x105A1, -39, 1},
    {0x105A3, 0x105B1, -39, 1}, {0x105B3, 0x105B9, -39, 1},  {0x105BB, 0x105BC, -39, 1},
    {0x10CC0, 0x10CF2, -64, 1}, {0x118C0, 0x118DF, -32, 1},  {0x16E60, 0x16E7F, -32, 1},
    {0x1E922, 0x1E943, -34, 1},
};

// The top two bits of a continuation byte are 10, which means the values 0x80 to 0xBF.
bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The code point of the valid UTF-8 sequence that starts `text` (not empty) and its length, or a
// length of 0 when the first byte starts no valid sequence: a stray continuation byte, an overlong
// form, an encoded surrogate, a code point above U+10FFFF or a sequence cut short.
std::size_t DecodeOne(std::string_view text, char32_t& code_point) {
  // Plain char may be signed, and then bytes from 0x80 up would be negative and fail every range
  // test below. The index is not checked here, so the length test must come before any read past
  // the first byte.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, narrowed where the lead demands it
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 are left out because they could only spell code points below 0x80, which
    // have a one-byte form.
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    // With lead 0xE0 and a second byte of 0x9F the result is at most 0x7FF, which fits in two
    // bytes.
    if (lead == 0xE0) low = 0xA0;   // overlong below
    // 0xED followed by 0xA0 would already give 0xD800. Refusing it keeps real characters apart
    // from the surrogates that AppendNameKey uses for lone bytes.
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    // A second byte of 0x8F would give at most 0xFFFF, which fits in three bytes.
    if (lead == 0xF0) low = 0x90;   // overlong below
    // A second byte of 0x90 would give 0x110000.
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first, so byte(1) is read only when it exists; every length that gets here
  // is at least 2.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    if (!IsContinuation(byte(at))) return 0;
    // Each continuation byte adds six low bits: 0xC5 0x82 starts as 0x05 and becomes 0x05 << 6 |
    // 0x02 = 0x142. After a failure further on, code_point holds a partial value, so callers must
    // look at the length first.
    code_point = (code_point << 6) | (byte(at) & 0x3F);
  }
  return length;
}

// UTF-8 of `code_point`; surrogates, which stand for lone bytes here, take the three-byte form,
// so the byte order of the result is the order of the code points.
void AppendUtf8(char32_t code_point, std::string& out) {
  const auto add = [&](std::uint32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (code_point < 0x80) {
    add(code_point);
  } else if (code_point < 0x800) {
    add(0xC0 | (code_point >> 6));
    add(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // The lone byte 0xFF arrives here as U+DCFF and becomes 0xED 0xB3 0xBF, so it sorts after
    // U+D7FF and before U+E000.
    add(0xE0 | (code_point >> 12));
    add(0x80 | ((code_point >> 6) & 0x3F));
    add(0x80 | (code_point & 0x3F));
  } else {
    add(0xF0 | (code_point >> 18));
    add(0x80 | ((code_point >> 12) & 0x3F));
    add(0x80 | ((code_point >> 6) & 0x3F));
    add(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

// Finds the mapping by binary search over kUpperRanges; a code point that falls in a gap between
// ranges, or between the steps of one, comes back unchanged.
char32_t SimpleUpperCase(char32_t code_point) {
  if (code_point < 0x80) {
    return code_point >= 'a' && code_point <= 'z' ? code_point - ('a' - 'A') : code_point;
  }
  // This is the first range starting beyond code_point, so the one before it is the only range
  // that can contain it, including when code_point equals that range's first.
  const auto after =
      std::upper_bound(std::begin(kUpperRanges), std::end(kUpperRanges), code_point,
                       [](char32_t point, const UpperRange& range) { return point < range.first; });
  // Code points 0x80 to 0xB4 lie before the first range, and std::prev must not be applied to the
  // beginning.
  if (after == std::begin(kUpperRanges)) return code_point;
  const UpperRange& range = *std::prev(after);
  // The search ensures code_point >= range.first, so the unsigned subtraction cannot wrap. For
  // 0x142 the range is 0x013A to 0x0148 with step 2: the offset 8 is even, so it maps to 0x141,
  // while 0x141 itself has offset 7 and stays.
  if (code_point > range.last || (code_point - range.first) % range.step != 0) return code_point;
  // The sum is made in signed arithmetic because delta may be negative.
  return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + range.delta);
}

// Walks the name once, consuming at least one byte per turn. The key is appended to without being
// cleared, so a caller reusing a string must empty it first; an empty name adds nothing.
void AppendNameKey(std::string_view name, std::string& key) {
  for (std::size_t at = 0; at < name.size();) {
    const char byte = name[at];
    if (static_cast<unsigned char>(byte) < 0x80) {
      // Gives the same result as SimpleUpperCase for ASCII, without decoding. The two must stay in
      // step, since other characters can map into ASCII: U+0131 becomes 'I', the key that 'i' gets
      // here.
      key.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : byte);
      ++at;
      continue;
    }
    char32_t code_point = 0;
    const std::size_t length = DecodeOne(name.substr(at), code_point);
    if (length == 0) {
      // Only this one byte is consumed, and decoding resumes at the next. A name ending in the
      // cut-off sequence 0xE2 0x82 therefore yields two characters, U+DCE2 and U+DC82.
      AppendUtf8(0xDC00 + static_cast<unsigned char>(byte), key);
      ++at;
    } else {
      // The key's length can differ from the name's, as a mapping may cross an encoding boundary:
      // U+0250 takes two bytes, its uppercase U+2C6F three.
      AppendUtf8(SimpleUpperCase(code_point), key);
      at += length;
    }
  }
}

}  // namespace klonyx
