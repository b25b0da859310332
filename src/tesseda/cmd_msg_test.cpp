/*
 * Draws panels with cmd_msg on the test context's console and reads the screen back cell by cell,
 * checking text, colour, cursor and keys consumed. The fixture prepares a context before each
 * test, and tests that loop over cases set it up again so that one case's screen does not reach
 * the next. Whole panels are compared with a picture that expected_panel builds from literal
 * texts, independently of the catalogue in cmd_msg.cpp. Most expected rows follow from the
 * starting row: a panel begun on row 1 has its top border on row 2.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cell_text.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

class Panel : public ::testing::Test {
 protected:
  void SetUp() override { set_up_test_context(); }
  // Puts the cursor at the start of from_row, since the panel's place depends on the cursor's row
  // alone.
  const Screen &show(int from_row, int msg, const char *arg, int col = 23) {
    gotoxy(1, from_row);
    cmd_msg(msg, arg, col);
    return console_screen();
  }
};

// Counts cells, not bytes: a frame character is one cell but several bytes of UTF-8. Reading stops
// at the right edge, so the result can be shorter than asked for.
std::string text_at(const Screen &s, int x, int y, std::size_t cells) {
  std::string out;
  for (int i = 0; i < static_cast<int>(cells) && x + i <= s.cols; ++i)
    append_utf8(out, cell_at(s, x + i, y).ch);
  return out;
}

// The frame a panel with top row 1 shows, as rows of cells, with the given lines in it.
struct Placed {
  // Row 0 is the top border; columns count from 1 as on the screen, so {2, 5} lands in rows[2][4].
  int row, col;
  std::string text;
};

// Gives the eight rows without trailing blanks. Columns are lowered by one to index the strings,
// so the border columns 3 and 74 become 2 and 73.
std::vector<std::string> expected_panel(const std::vector<Placed> &lines) {
  std::vector<std::u32string> rows(8, std::u32string(80, U' '));
  for (int x = 3; x <= 74; ++x) rows[0][x - 1] = rows[7][x - 1] = U'─';
  for (int r = 1; r <= 6; ++r) rows[r][2] = rows[r][73] = U'│';
  rows[0][2] = U'┌', rows[0][73] = U'┐', rows[7][2] = U'└', rows[7][73] = U'┘';
  auto overlay = [&](int r, int col, const std::string &t) {
    int x = col - 1;
    // Nothing wraps here, so a text has to end within the 80 columns.
    for (const Glyph &g : text_glyphs(t)) rows[r][x++] = g.ch;  // narrow texts only
  };
  overlay(0, 5, " Tesseda ");
  overlay(7, 43, " Software time & size journal ");
  for (const Placed &p : lines) overlay(p.row, p.col, p.text);
  std::vector<std::string> out;
  for (const std::u32string &r : rows) {
    std::string line;
    for (char32_t ch : r) append_utf8(line, ch);
    // For a row of blanks the search gives npos, and adding 1 turns that into 0, hence an empty
    // string.
    out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  return out;
}

// The time is 11045 seconds, shown as 03:04:05. The entry count is the largest 16-bit value, which
// would show as negative if it were taken as signed.
void set_stamp() {
  std::strcpy(dat.last_name, "Ann Smith");
  std::strcpy(dat.last_time, "10:20:30");
  std::strcpy(dat.last_date, "03/01/96");
  dat.total_time = 3 * 3600 + 4 * 60 + 5;
  dat.total_size = 123456;
  dat.total_entrys = 65535;
}

}  // namespace

// From row 15 the nine newlines reach row 24, the top is 16 and the last two end on row 25 without
// scrolling. From row 16 they reach row 25 and the top is 17, then the closing newlines scroll
// once and lift it to 16. Every later start ends the same way.
TEST_F(Panel, PlacedBelowTheCursorAndScrolledAtTheBottom) {
  struct Case {
    int from_row, top, cursor_row;
  } cases[] = {{1, 2, 11}, {10, 11, 20}, {15, 16, 25}, {16, 16, 25}, {20, 16, 25}, {25, 16, 25}};
  for (const Case &c : cases) {
    SetUp();
    const Screen &s = show(c.from_row, 20, "", 78);
    EXPECT_EQ(wherey(), c.cursor_row) << c.from_row;
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(text_at(s, 3, c.top, 11), "┌─ Tesseda ") << c.from_row;
    EXPECT_EQ(text_at(s, 74, c.top, 1), "┐");
    EXPECT_EQ(text_at(s, 3, c.top + 7, 1), "└");
    EXPECT_EQ(text_at(s, 74, c.top + 7, 1), "┘");
    EXPECT_EQ(text_at(s, 7, c.top + 1, 26), "*** Command Line Usage ***");
    for (int y = c.top; y <= c.top + 7; ++y)
      for (int x = 3; x <= 74; ++x) ASSERT_EQ(cell_at(s, x, y).attr, 78) << x << "," << y;
    EXPECT_EQ(s.attr, 78);  // the panel's colour stays in force
  }
}

// The first panel has its top on row 11 and leaves the cursor on row 20. The second scrolls four
// rows while making room and one more at its end, so the first moves up five: its message from row
// 13 to 8, its bottom border from 18 to 13.
TEST_F(Panel, TwoPanelsStackTheEarlierAbove) {
  show(10, 1, "foo", 78);
  const Screen &s = show(wherey(), 20, "", 23);
  EXPECT_EQ(text_at(s, 5, 8, 30), "Error 2 -> Unknown command foo");
  EXPECT_EQ(cell_at(s, 5, 8).attr, 78);
  EXPECT_EQ(text_at(s, 3, 13, 1), "└");
  EXPECT_EQ(text_at(s, 3, 16, 1), "┌");
  EXPECT_EQ(text_at(s, 7, 17, 26), "*** Command Line Usage ***");
  EXPECT_EQ(cell_at(s, 7, 17).attr, 23);
  EXPECT_EQ(wherey(), 25);
}

TEST_F(Panel, LongArgumentCrossesTheBorderAndWraps) {
  const std::string arg(60, 'n');
  const Screen &s = show(1, 3, arg.c_str(), 78);
  // "Error 3:10 -> Can't find log file " takes columns 5 to 38.
  EXPECT_EQ(text_at(s, 39, 4, 42), std::string(42, 'n'));
  // Of the 60 characters 42 fill the row to column 80 and 18 wrap to the next; column 19 is still
  // a blank of the inside.
  EXPECT_EQ(text_at(s, 1, 5, 19), std::string(18, 'n') + " ");
  // The wrapped text stops well short of the right border, which therefore survives on this row.
  EXPECT_EQ(text_at(s, 74, 5, 1), "│");
}

// The numbers with no lines, such as 0, 13 and -1, are absent from the catalogue and must still
// give the frame, header and footer.
TEST_F(Panel, EveryMessageAtItsRowsAndColumns) {
  const std::string prompt6 = "Enter a estimated time you spent at last login ( hrs, min )   :";
  const std::string usage_login = "Tesseda [ login  ] [ logname ] [ your ] [ name * ]";
  const std::string usage_logout = "Tesseda [ logout ] [ logname ] [ your ] [ name * ]";
  const struct Case {
    int msg;
    std::vector<Placed> lines;
  } cases[] = {
      {1, {{2, 5, "Error 2 -> Unknown command proj.td"}}},
      {2, {{2, 5, "Error 1 -> Not enough arguments for command proj.td"}}},
      {3, {{2, 5, "Error 3:10 -> Can't find log file proj.td"}}},
      {4, {{2, 5, "Error 4:11 -> Unable to open the file proj.td"}, {6, 5, "Press any key . . ."}}},
      {5,
       {{2, 5, "Error 5:12 -> proj.td is corrupt or is not a valid"},
        {3, 19, "Tesseda file"},
        {6, 5, "Press any key . . ."}}},
      {6,
       {{2, 5, "Error 6 -> Can't login!"},
        {4, 7, "No one has logged out of proj.td yet !"},
        {5, 7, prompt6}}},
      {7, {{2, 5, "Error 7 -> Can't logout!"}, {4, 7, "No one has logged into proj.td yet"}}},
      {8,
       {{1, 5, "Entry logged in proj.td at 10:20:30 03/01/96"},
        {2, 5, "By -> Ann Smith"},
        {4, 5, "Total project time      -> 03:04:05"},
        {5, 5, "Total source file sizes -> 123456"},
        {6, 5, "Total log entrys        -> 65535"}}},
      {9,
       {{2, 5, "Warning !!"},
        {3, 5, "──────────"},
        {5, 6, "a file of that name already exists, overwrite? y/n"}}},
      {10, {{2, 5, "Error 9 -> "}, {4, 7, "Unable to create the file proj.td"}}},
      {11, {{2, 5, "proj.td created at 10:20:30 03/01/96"}}},
      {12,
       {{1, 5, "Info on proj.td"},
        {2, 5, "Last entry by -> Ann Smith at 10:20:30 03/01/96"},
        {4, 5, "Total project time      -> 03:04:05"},
        {5, 5, "Total source file sizes -> 123456"},
        {6, 5, "Total log entrys        -> 65535"}}},
      {20,
       {{1, 7, "*** Command Line Usage ***"},
        {2, 7, "Tesseda [ create ] [ logname ]"},
        {3, 7, usage_login},
        {4, 7, usage_logout},
        {5, 7, "Tesseda [ info   ] [ logname ]"},
        {6, 7, "* last name on login/out is optional"}}},
      {0, {}},
      {13, {}},
      {19, {}},
      {21, {}},
      {-1, {}},
  };
  for (const Case &c : cases) {
    SetUp();
    set_stamp();
    const Screen &s = show(1, c.msg, "proj.td");
    const std::vector<std::string> want = expected_panel(c.lines);
    // The panel starts one row below the cursor, so the starting row itself stays untouched.
    EXPECT_EQ(row_text(s, 1), "");
    for (int r = 0; r < 8; ++r) EXPECT_EQ(row_text(s, 2 + r), want[r]) << c.msg << " row " << r;
  }
  // The prompt starts on column 7 and is 63 characters long. The estimate's hours at column 67 and
  // minutes at column 70 are placed around this colon.
  EXPECT_EQ(6 + static_cast<int>(prompt6.size()), 69);  // the colon falls on column 69
}

// The next key read afterwards tells how many the panel took: "a" means none, "b" exactly one.
TEST_F(Panel, OnlyMessagesFourAndFiveWaitForAKeyAndTakeOne) {
  const struct {
    int msg;
    int keys_taken;
  } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 0}, {7, 0}, {8, 0},
               {9, 0}, {10, 0}, {11, 0}, {12, 0}, {20, 0}, {0, 0}, {13, 0}};
  for (const auto &c : cases) {
    set_up_test_context(TestContext().with_keys("abc"));
    show(1, c.msg, "proj.td");
    EXPECT_EQ(getch(), "abc"[c.keys_taken]) << "message " << c.msg;
  }
}

// With the top on row 2 the footer lies on row 9, in columns 43 to 72, with the border showing
// again on both sides.
TEST_F(Panel, FooterIsThirtyCharactersWithABlankAtEachEnd) {
  const Screen &s = show(1, 20, "");
  EXPECT_EQ(text_at(s, 42, 9, 1), "─");
  EXPECT_EQ(text_at(s, 43, 9, 1), " ");
  EXPECT_EQ(text_at(s, 72, 9, 1), " ");
  EXPECT_EQ(text_at(s, 73, 9, 1), "─");
  for (int x = 44; x <= 71; ++x) EXPECT_NE(cell_at(s, x, 9).ch, U'─') << x;
}

// Two digits are the least width for the hours, not a limit. The largest 32-bit count, 4294967295
// seconds, is 1193046 hours and 1695 seconds, which makes 28:15.
TEST_F(Panel, TotalTimeShowsEveryDigitOfTheHours) {
  const struct {
    std::uint32_t secs;
    const char *shown;
  } cases[] = {{0, "00:00:00"},
               {100 * 3600 + 61, "100:01:01"},
               {32768u * 3600 + 5, "32768:00:05"},
               {4294967295u, "1193046:28:15"}};
  for (const auto &c : cases) {
    for (int msg : {8, 12}) {
      SetUp();
      dat.total_time = c.secs;
      const Screen &s = show(1, msg, "x");
      // The label fills columns 5 to 31, leaving 42 cells for the time and its padding before the
      // border at column 74.
      EXPECT_EQ(row_text(s, 6), "  │ Total project time      -> " + std::string(c.shown) +
                                    std::string(42 - std::strlen(c.shown), ' ') + "│")
          << c.secs;
    }
  }
}

// The questions find their row by counting up from the cursor, so the distance must hold whether
// or not the panel scrolled the screen; the starting rows cover both.
TEST_F(Panel, PromptRowIsFourAboveTheCursorAfterwards) {
  for (int from_row : {1, 10, 15, 16, 25}) {
    SetUp();
    const Screen &s6 = show(from_row, 6, "x.td", 78);
    EXPECT_EQ(text_at(s6, 7, wherey() - 4, 6), "Enter ") << from_row;
    EXPECT_EQ(text_at(s6, 69, wherey() - 4, 1), ":");
    SetUp();
    const Screen &s9 = show(from_row, 9, "x.td", 78);
    EXPECT_EQ(text_at(s9, 6, wherey() - 4, 20), "a file of that name ") << from_row;
  }
}
