#include "platform/screen.h"

#include <gtest/gtest.h>

#include "platform/cell_text.h"
#include "platform/console.h"

namespace {

void put_text(Screen &s, const std::string &text) {
  for (char32_t ch : text_cells(text)) screen_put(s, ch);
}

}  // namespace

TEST(ScreenModel, WrapsAtOnceAfterTheLastColumn) {
  Screen s = make_screen(25);
  screen_goto(s, 79, 3);
  put_text(s, "ab");
  EXPECT_EQ(s.x, 1);
  EXPECT_EQ(s.y, 4);
  put_text(s, "c");
  EXPECT_EQ(row_text(s, 3), std::string(78, ' ') + "ab");
  EXPECT_EQ(row_text(s, 4), "c");
}

TEST(ScreenModel, ScrollsPastTheLastRowAndKeepsTheRowAsText) {
  Screen s = make_screen(25);
  put_text(s, "top");
  screen_goto(s, 80, 25);
  s.attr = 78;
  EXPECT_TRUE(screen_put(s, U'─'));
  EXPECT_EQ(s.x, 1);
  EXPECT_EQ(s.y, 25);
  ASSERT_EQ(s.scrolled.size(), 1u);
  EXPECT_EQ(s.scrolled[0], "top");
  EXPECT_EQ(row_text(s, 24), std::string(79, ' ') + "─");
  EXPECT_EQ(cell_at(s, 80, 24).attr, 78);
  EXPECT_EQ(row_text(s, 25), "");
}

TEST(ScreenModel, NewlinesMoveDownAndScrollOnTheLastRow) {
  struct Case {
    int from_row, count, row_after, scrolled;
  } cases[] = {{10, 9, 19, 0}, {20, 9, 25, 4}, {25, 1, 25, 1}, {1, 24, 25, 0}};
  for (const Case &c : cases) {
    Screen s = make_screen(25);
    screen_goto(s, 7, c.from_row);
    for (int i = 0; i < c.count; ++i) screen_newline(s);
    EXPECT_EQ(s.y, c.row_after) << c.from_row << "+" << c.count;
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(static_cast<int>(s.scrolled.size()), c.scrolled) << c.from_row;
  }
}

TEST(ScreenModel, TranscriptHasScrolledRowsThenRowsDownToTheLastNonBlank) {
  Screen s = make_screen(3);
  put_text(s, "one  ");
  screen_newline(s), screen_newline(s), screen_newline(s);
  put_text(s, "four");
  EXPECT_EQ(screen_transcript(s), "one\n\n\nfour\n");
  EXPECT_EQ(screen_transcript(make_screen(25)), "");
}

TEST(Console, GotoxyOffTheScreenLeavesTheCursor) {
  console_use_model(25);
  gotoxy(5, 6);
  for (auto [x, y] : {std::pair{0, 6}, {81, 6}, {5, 0}, {5, 26}, {-1, -1}}) {
    gotoxy(x, y);
    EXPECT_EQ(wherex(), 5);
    EXPECT_EQ(wherey(), 6);
  }
  gotoxy(80, 25);
  EXPECT_EQ(wherey(), 25);
}

TEST(Console, WhereyAfterNewlinesOfStandardOutput) {
  console_use_model(25);
  gotoxy(30, 20);
  stdout_newlines(9);
  EXPECT_EQ(wherey(), 25);
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(console_screen().scrolled.size(), 4u);
}

TEST(Console, OutputTakesTheAttributeAndTheCursorShapeIsKept) {
  console_use_model(25);
  textattr(23);
  cprintf("%s=%02d", "n", 7);
  const Screen &s = console_screen();
  EXPECT_EQ(row_text(s, 1), "n=07");
  EXPECT_EQ(cell_at(s, 4, 1).attr, 23);
  EXPECT_EQ(wherex(), 5);
  _setcursortype(0);
  EXPECT_EQ(s.cursor_shape, 0);
}

TEST(CellText, UnsafeBytesBecomeOnePlaceholderEach) {
  struct Case {
    std::string in, shown;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b[31mred", "?[31mred"},
      {"a\tb\rc\nd\x7f", "a?b?c?d?"},
      {"caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x99\x82", "café ─ 🙂"},
      {"\xff\xfe", "??"},
      {"\xc3", "?"},                    // cut short
      {"\xc3(", "?("},                  // lead byte without its continuation
      {"\xc0\xaf", "??"},               // overlong
      {"\xed\xa0\x80", "???"},          // surrogate
      {"\xc2\x9b" "31m", "?31m"},       // C1 control sequence introducer
  };
  for (const Case &c : cases) {
    std::string shown;
    for (char32_t ch : text_cells(c.in)) append_utf8(shown, ch);
    EXPECT_EQ(shown, c.shown) << c.in;
  }
  EXPECT_EQ(text_cells("é\xff").size(), 2u);
}

TEST(CellText, BoxCharactersOfTheCodePage) {
  const std::pair<int, char32_t> cases[] = {{218, U'┌'}, {191, U'┐'}, {192, U'└'},
                                            {217, U'┘'}, {196, U'─'}, {179, U'│'},
                                            {'A', U'A'}, {' ', U' '},  {200, U'?'},
                                            {27, U'?'},  {127, U'?'},  {0, U'?'}};
  for (auto [byte, cell] : cases) EXPECT_EQ(cp437_cell(byte), cell) << byte;
}

// A resize keeps the cursor's row and what lies above it, as terminals do: rows
// below the cursor go first, then rows off the top; the model then follows the
// row the terminal reports for the cursor.
TEST(ScreenModel, ResizeAndShiftFollowTheTerminal) {
  struct Case {
    int cursor_row, rows_after, shift;
    int cursor_after;     // the cursor's row afterwards
    int marked_row_after; // where the row that held the cursor ends up
  } cases[] = {
      {22, 15, 0, 15, 15},  // 3 rows below the cursor go, then 7 off the top
      {5, 15, 0, 5, 5},     // all ten from below the cursor
      {25, 10, 0, 10, 10},  // all from the top
      {10, 30, 0, 10, 10},  // new blank rows at the bottom
      {10, 30, 4, 14, 14},  // the terminal showed rows from its history above
      {10, 25, -3, 7, 7},
  };
  for (const Case &c : cases) {
    Screen s = make_screen(25);
    screen_goto(s, 1, c.cursor_row);
    put_text(s, "mark");
    screen_goto(s, 5, c.cursor_row);
    screen_resize(s, c.rows_after);
    screen_shift(s, c.shift);
    ASSERT_EQ(s.rows, c.rows_after);
    ASSERT_EQ(s.cells.size(), std::size_t(80 * c.rows_after));
    EXPECT_EQ(s.y, c.cursor_after) << c.cursor_row << "->" << c.rows_after;
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(row_text(s, c.marked_row_after), "mark") << c.cursor_row << "->" << c.rows_after;
  }
}
