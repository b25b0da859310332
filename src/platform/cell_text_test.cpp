#include "platform/cell_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharWidth, CellsAsATerminalGivesThem) {
  const std::pair<char32_t, int> cases[] = {
      {U'A', 1},      {U'é', 1},      {U'ß', 1},      {U'ד', 1},       // Latin, Hebrew
      {U'─', 1},      {0xE000, 1},                                      // box, private use
      {U'李', 2},     {U'雷', 2},     {0xAC00, 2},    {0x3000, 2},     // CJK, Hangul, ideographic space
      {0xFF21, 2},    {0x1F600, 2},   {0x1F44D, 2},                     // fullwidth A, emoji
      {0x0301, 0},    {0x0308, 0},    {0x05B4, 0},    {0x20DD, 0},     // combining marks
      {0xFE0F, 0},    {0x1160, 0},                                      // variation selector, jamo
      {0x200F, -1},   {0x200E, -1},   {0x202E, -1},   {0x2066, -1},    // direction marks
      {0x200B, -1},   {0x200D, -1},   {0xFEFF, -1},   {0x00AD, -1},    // zero-width, soft hyphen
      {0x2028, -1},   {0x0378, -1},   {0x10FFFF, -1}, {0xE0001, -1},   // separator, unassigned, tag
      {0x1B, -1},     {0x7F, -1},     {0x9B, -1},     {0x110000, -1},  // controls, beyond Unicode
      {0x1F, -1},     {U' ', 1},      {U'~', 1},      {0xA0, 1},       // around printable ASCII
  };
  for (auto [ch, cells] : cases) EXPECT_EQ(char_width(ch), cells) << std::hex << unsigned(ch);
}

// Names as the screen shows them: what it holds, in UTF-8, and the cells it takes.
TEST(CellText, NamesAreMeasuredInCells) {
  const struct {
    std::string in, shown;
    std::size_t glyphs, cells;
  } cases[] = {
      {"Zoë Müller", "Zoë Müller", 10, 10},
      {"Zoe\u0308 Mu\u0308ller", "Zoe\u0308 Mu\u0308ller", 10, 10},  // marks join their letter
      {"李雷", "李雷", 2, 4},
      {"😀 dev", "😀 dev", 5, 6},
      {"דוד לוי", "דוד לוי", 7, 7},
      {"שָׁלוֹם", "שָׁלוֹם", 4, 4},                                    // pointed Hebrew
      {"\u0301abc", "?abc", 4, 4},                                   // a mark with nothing before it
      {"ab\u200Fc\u200Bd", "ab?c?d", 6, 6},                          // direction mark, zero-width space
      {"\xe6\x9d", "??", 2, 2},                                      // a CJK character cut short
      {"\xff\u0301", "?\u0301", 1, 1},                               // a mark joins the placeholder
      {"a\u0301\u0302\u0303\u0304\u0305\u0306", "a\u0301\u0302\u0303\u0304", 1, 1},  // four kept
  };
  for (const auto &c : cases) {
    EXPECT_EQ(shown_text(c.in), c.shown) << c.in;
    EXPECT_EQ(text_glyphs(c.in).size(), c.glyphs) << c.in;
    EXPECT_EQ(text_width(c.in), c.cells) << c.in;
    EXPECT_EQ(shown_text(c.shown), c.shown) << "shown text shows as itself: " << c.in;
  }
}

TEST(CellText, WholeCharacterPrefix) {
  const std::string a27(27, 'a'), a26(26, 'a'), a25(25, 'a'), a24(24, 'a');
  const struct {
    std::string in;
    std::size_t max, length;
  } cases[] = {
      {"abc", 2, 2},          {"abc", 5, 3},          {"", 28, 0},
      {a27 + "é", 28, 27},    {a26 + "é", 28, 28},    // two bytes across the cut, or just in
      {a26 + "李", 28, 26},   {a25 + "李", 28, 28},   // three bytes
      {a25 + "😀", 28, 25},   {a24 + "😀", 28, 28},   // four bytes
      {a27 + "\xff\xfe", 28, 28},                     // invalid bytes count one each
      {a27 + "\xc3", 28, 28}, {a26 + "\xe6\x9d", 28, 28},
  };
  for (const auto &c : cases) EXPECT_EQ(whole_char_prefix(c.in, c.max), c.length) << c.in;
}

}  // namespace
