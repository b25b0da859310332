#include "platform/screen.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/cell_text.h"
#include "platform/console.h"

namespace {

void put_text(Screen &s, const std::string &text) {
  for (const Glyph &g : text_glyphs(text)) screen_put(s, g);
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
  EXPECT_TRUE(screen_put(s, Glyph{U'─'}).scrolled);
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

// A used screen cleared in place is the blank screen of that height: every
// cell, the cursor, its shape, the attribute and the scrolled rows.
TEST(ScreenModel, ClearedInPlaceIsTheBlankScreenOfItsHeight) {
  const auto same = [](const Screen &a, const Screen &b) {
    if (a.rows != b.rows) return false;
    for (int row = 1; row <= a.rows; ++row)
      for (int col = 1; col <= a.cols; ++col) {
        const Cell &x = cell_at(a, col, row), &y = cell_at(b, col, row);
        if (x.ch != y.ch || x.marks != y.marks || x.width != y.width || x.attr != y.attr) return false;
      }
    return a.cols == b.cols && a.rows == b.rows && a.x == b.x && a.y == b.y && a.attr == b.attr &&
           a.cursor_shape == b.cursor_shape && a.scrolled == b.scrolled;
  };
  for (const int rows : {25, 10, 60}) {
    Screen s = make_screen(25);
    s.attr = 78;
    s.cursor_shape = cursor_hidden;
    put_text(s, "a\u0301李");
    screen_goto(s, 80, 25);
    put_text(s, "wrapped");  // scrolls a row off the top
    ASSERT_FALSE(s.scrolled.empty());
    screen_clear(s, rows);
    EXPECT_TRUE(same(s, make_screen(rows))) << rows;
  }
}

// The write a face without cells uses changes the screen and reports exactly as
// screen_put: wide glyphs at the last column and over halves, wraps, scrolls.
TEST(ScreenModel, WriteWithoutCellsIsThePutItself) {
  const struct {
    int x, y;
    const char *text;
  } cases[] = {
      {1, 1, "a\u0301b"}, {79, 3, "李x"}, {80, 3, "李"}, {80, 25, "李"}, {79, 25, "李"},
      {80, 25, "ab"},       {5, 2, "李雷"},
  };
  for (const auto &c : cases) {
    Screen put = make_screen(25), write = make_screen(25);
    for (Screen *s : {&put, &write}) {
      put_text(*s, "    李雷 x");  // wide glyphs to write over
      screen_goto(*s, c.x, c.y);
    }
    for (const Glyph &g : text_glyphs(c.text)) {
      const ScreenPut p = screen_put(put, g);
      ScreenWrite w;
      EXPECT_EQ(screen_write(write, std::span(&g, 1), w), 1u);
      EXPECT_EQ(std::tie(p.y, p.from, p.to, p.scrolled_first, p.scrolled),
                std::tie(w.y, w.from, w.to, w.scrolled_first, w.scrolled)) << c.text;
    }
    EXPECT_EQ(screen_transcript(put), screen_transcript(write)) << c.text;
    EXPECT_EQ(std::tie(put.x, put.y), std::tie(write.x, write.y)) << c.text;
    for (int y = 1; y <= put.rows; ++y)
      for (int x = 1; x <= put.cols; ++x)
        EXPECT_EQ(cell_at(put, x, y).width, cell_at(write, x, y).width) << c.text << " cell " << x << "," << y;
  }
}

// Glyphs written at once are the same glyphs put one by one, up to the end of the
// row: halves of wide glyphs at either end, wide glyphs that do not fit, the wrap
// and the scroll.
TEST(ScreenModel, GlyphsWrittenAtOnceAreThePutsOneByOne) {
  const struct {
    int x, y;
    const char *text;
    std::size_t written;
  } cases[] = {
      {6, 1, "ab", 2},                  // from the right half of one wide glyph to the left of the next
      {3, 2, "   a\u0301 李 x   ", 11},  // a row of a panel
      {75, 3, "──────────", 6},          // stops at the last column, and wraps
      {78, 25, "xyzzy", 3},             // scrolls
      {77, 2, "a李李", 2},               // a wide glyph that no longer fits waits
      {80, 4, "李x", 2},                 // at the last column a wide glyph starts the next row
      {79, 4, "李x", 1},                 // a wide glyph that ends the row
  };
  for (const auto &c : cases) {
    Screen put = make_screen(25), write = make_screen(25);
    for (Screen *s : {&put, &write}) {
      put_text(*s, "    李雷 x");  // wide glyphs to write over
      s->attr = 0x1e;
      screen_goto(*s, c.x, c.y);
    }
    const std::vector<Glyph> glyphs = text_glyphs(c.text);
    ScreenWrite w;
    ASSERT_EQ(screen_write(write, glyphs, w), c.written) << c.text;
    ScreenPut first = screen_put(put, glyphs[0]), last = first;
    for (std::size_t i = 1; i < c.written; ++i) last = screen_put(put, glyphs[i]);
    EXPECT_EQ(std::tie(first.y, first.from, last.to, first.scrolled_first, last.scrolled),
              std::tie(w.y, w.from, w.to, w.scrolled_first, w.scrolled)) << c.text;
    EXPECT_EQ(screen_transcript(put), screen_transcript(write)) << c.text;
    EXPECT_EQ(std::tie(put.x, put.y), std::tie(write.x, write.y)) << c.text;
    for (int y = 1; y <= put.rows; ++y)
      for (int x = 1; x <= put.cols; ++x) {
        const Cell p = cell_at(put, x, y), q = cell_at(write, x, y);
        EXPECT_EQ(std::tie(p.ch, p.marks, p.width, p.attr), std::tie(q.ch, q.marks, q.width, q.attr))
            << c.text << " cell " << x << "," << y;
      }
  }
}

// Past the end of the row the console goes on writing in the next, and on the
// last row scrolls, as putch would.
TEST(Console, PutchTimesIsSoManyPutch) {
  for (const int row : {24, 25}) {
    std::string by_one, at_once;
    for (std::string *text : {&by_one, &at_once}) {
      console_use_model();
      gotoxy(75, row);
      if (text == &by_one)
        for (int i = 0; i < 12; ++i) putch(196);
      else
        putch_times(196, 12);
      *text = screen_transcript(console_screen()) + std::to_string(wherex()) + "," +
              std::to_string(wherey());
    }
    EXPECT_EQ(at_once, by_one) << row;
    EXPECT_NE(by_one.find("──────\n──────\n"), std::string::npos) << row;
  }
}

TEST(Console, GotoxyOffTheScreenLeavesTheCursor) {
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
  gotoxy(30, 20);
  stdout_newlines(9);
  EXPECT_EQ(wherey(), 25);
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(console_screen().scrolled.size(), 4u);
}

TEST(Console, OutputTakesTheAttributeAndTheCursorShapeIsKept) {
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
    EXPECT_EQ(shown_text(c.in), c.shown) << c.in;
  }
  EXPECT_EQ(text_glyphs("é\xff").size(), 2u);
}

TEST(CellText, BoxCharactersOfTheCodePage) {
  const std::pair<int, char32_t> cases[] = {{218, U'┌'}, {191, U'┐'}, {192, U'└'},
                                            {217, U'┘'}, {196, U'─'}, {179, U'│'},
                                            {'A', U'A'}, {' ', U' '},  {200, U'?'},
                                            {27, U'?'},  {127, U'?'},  {0, U'?'}};
  for (auto [byte, cell] : cases) EXPECT_EQ(cp437_cell(byte), cell) << byte;
}

TEST(ScreenModel, WideCharacterTakesTwoCellsAndIsWrittenOnce) {
  Screen s = make_screen(25);
  screen_goto(s, 5, 2);
  put_text(s, "李雷 x");
  EXPECT_EQ(s.x, 11);
  EXPECT_EQ(cell_at(s, 5, 2).ch, U'李');
  EXPECT_EQ(cell_at(s, 5, 2).width, 2);
  EXPECT_EQ(cell_at(s, 6, 2).width, 0);  // its right half
  EXPECT_EQ(cell_at(s, 7, 2).ch, U'雷');
  EXPECT_EQ(cell_at(s, 10, 2).ch, U'x');
  EXPECT_EQ(row_text(s, 2), "    李雷 x");
}

TEST(ScreenModel, CombiningMarkIsStoredWithTheCharacterBeforeIt) {
  Screen s = make_screen(25);
  put_text(s, "Zoe\u0308 Mu\u0308ller|");
  EXPECT_EQ(s.x, 12);
  EXPECT_EQ(cell_at(s, 3, 1).ch, U'e');
  EXPECT_EQ(cell_at(s, 3, 1).marks[0], U'\u0308');
  EXPECT_EQ(cell_at(s, 11, 1).ch, U'|');
  EXPECT_EQ(row_text(s, 1), "Zoe\u0308 Mu\u0308ller|");
}

// However many mark sets a run writes, the screen's cells keep theirs: sets no
// cell uses any more make room for new ones.
TEST(ScreenModel, MarksStayWithTheirCellsPastEveryTableLimit) {
  Screen s = make_screen(25);
  put_text(s, "Zoe\u0308 ");
  Glyph g{U'a'};
  for (char32_t i = 0; i < 70000; ++i) {  // each set unlike the last few
    g.marks = {0x300 + i % 112, 0x300 + i / 112 % 112, 0x300 + i / 12544};
    screen_goto(s, 6, 1);
    screen_put(s, g);
  }
  EXPECT_LE(s.marks.size(), 0xffffu);
  EXPECT_EQ(cell_at(s, 3, 1).marks[0], U'\u0308');
  EXPECT_EQ(cell_at(s, 6, 1).marks, g.marks);
}

TEST(ScreenModel, WideCharacterNeverStraddlesTheLastColumn) {
  struct Case {
    int x, y;
    int row, col, x_after, y_after;
    bool scrolled_first, scrolled;
  } cases[] = {
      {79, 3, 3, 79, 1, 4, false, false},  // fits exactly, then the wrap at once
      {80, 3, 4, 1, 3, 4, false, false},   // starts the next row, column 80 left as it was
      {80, 25, 25, 1, 3, 25, true, false},  // on the last row: scrolls first
      {79, 25, 24, 79, 1, 25, false, true},  // the wrap after it scrolls
  };
  for (const Case &c : cases) {
    Screen s = make_screen(25);
    screen_goto(s, c.x, c.y);
    const ScreenPut put = screen_put(s, text_glyphs("李")[0]);
    EXPECT_EQ(cell_at(s, c.col, c.row).ch, U'李') << c.x << "," << c.y;
    EXPECT_EQ(cell_at(s, c.col + 1, c.row).width, 0);
    EXPECT_EQ(s.x, c.x_after);
    EXPECT_EQ(s.y, c.y_after);
    EXPECT_EQ(put.scrolled_first, c.scrolled_first);
    EXPECT_EQ(put.scrolled, c.scrolled);
    if (c.x == 80) {
      EXPECT_EQ(cell_at(s, 80, c.y - (c.scrolled_first ? 1 : 0)).ch, U' ');
    }
  }
}

TEST(ScreenModel, WritingOverHalfAWideCharacterBlanksTheOtherHalf) {
  Screen s = make_screen(25);
  screen_goto(s, 10, 1);
  put_text(s, "李雷");  // columns 10-11 and 12-13
  screen_goto(s, 11, 1);
  ScreenPut put = screen_put(s, Glyph{U'x'});  // over the right half of 李
  EXPECT_EQ(row_text(s, 1), std::string(10, ' ') + "x雷");
  EXPECT_EQ(put.from, 10);
  EXPECT_EQ(put.to, 11);
  screen_goto(s, 12, 1);
  put = screen_put(s, Glyph{U'y'});  // over the left half of 雷
  EXPECT_EQ(row_text(s, 1), std::string(10, ' ') + "xy");
  EXPECT_EQ(put.from, 12);
  EXPECT_EQ(put.to, 13);
  EXPECT_EQ(cell_at(s, 13, 1).width, 1);
}

TEST(Console, AHundredKilobytesOfWideCharactersFillWholeRows) {
  std::string text;
  while (text.size() < 100 * 1024) text += "李😀";
  gotoxy(2, 1);
  cputs(text.c_str());
  const Screen &s = console_screen();
  ASSERT_GT(s.scrolled.size(), 700u);
  for (int y = 1; y < s.rows; ++y) {
    for (int x = 1; x <= s.cols; x += 2) {
      ASSERT_EQ(cell_at(s, x, y).width, 2) << x << "," << y;  // none cut, none straddling
      ASSERT_EQ(cell_at(s, x + 1, y).width, 0) << x << "," << y;
    }
  }
  // The first row: a blank, 39 wide characters, and column 80 left blank.
  EXPECT_EQ(text_width(s.scrolled[0]), 79u);
  for (std::size_t i = 1; i < s.scrolled.size(); ++i) ASSERT_EQ(text_width(s.scrolled[i]), 80u) << i;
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
    ASSERT_EQ(s.lines.size(), std::size_t(c.rows_after));
    EXPECT_EQ(s.y, c.cursor_after) << c.cursor_row << "->" << c.rows_after;
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(row_text(s, c.marked_row_after), "mark") << c.cursor_row << "->" << c.rows_after;
  }
}
