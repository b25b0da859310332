/*
 * Plays scripted keystrokes into the field editor, then checks what it returns, the text left in
 * the buffer and what the console shows. Every run begins with a fresh Editing, because the editor
 * works through the global text table and console. A script that runs out unconfirmed ends as Esc,
 * so the case tables expect nullptr and still read the text, which is edited in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

const std::string up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
const std::string home = "\x1b[H", end = "\x1b[F", ins = "\x1b[2~", del = "\x1b[3~";
const std::string bs = "\x7f", enter = "\r", esc = "\x1b";

constexpr int row = 10, ec = 7, bc = 78;

// The estimate's layout: two fields of two digits at columns 67 and 70.
struct Editing {
  int xyfl[2][3] = {{67, row, 2}, {70, row, 2}};
  // The editor gives field i the slot at buffer + 100 * i and writes a zero after its last
  // character, here at 2 and 102.
  char buffer[500];
  char **result = nullptr;

  Editing(const char *f0 = "  ", const char *f1 = "  ") {
    set_up_test_context();
    std::memset(buffer, ' ', sizeof buffer);
    std::memcpy(buffer, f0, 2);
    std::memcpy(buffer + 100, f1, 2);
  }
  // The argument fields is the number of the last field, not a count: 0 edits field 0 alone, 1
  // edits both.
  char **run(const std::string &keys, int fields = 1, int low = '0', int high = '9') {
    keys_script(keys);
    result = editor(xyfl, buffer, fields, low, high, ec, bc);
    return result;
  }
  std::string field(int i) const { return std::string(buffer + 100 * i, 2); }
};

std::string screen_text(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(cell_at(console_screen(), x + i, y).ch);
  return s;
}

bool drawn_in(int x, int y, int n, int attr) {
  for (int i = 0; i < n; ++i)
    if (cell_at(console_screen(), x + i, y).attr != attr) return false;
  return true;
}

enum Mode { either, insert_mode, overwrite_mode };

struct FieldCase {
  const char *before;
  int cursor_before;
  Mode mode;
  std::string key;
  const char *after;
  int cursor_after;
};

// Cursor 2 is the place just right of the last character; End alone reaches it, and a digit is
// refused there. End does not look at position 0 here, so with "1 " the cursor stays where it was.
// An insert pushes the last character out: 9 at 0 of "12" gives "91".
const FieldCase field_cases[] = {
    {"  ", 0, either, "1", "1 ", 1},
    {"1 ", 1, either, "2", "12", 1},
    {"12", 1, either, "3", "13", 1},
    {"12", 0, insert_mode, "9", "91", 1},
    {"12", 0, overwrite_mode, "9", "92", 1},
    {"12", 1, either, bs, "2 ", 0},
    {"12", 0, either, bs, "12", 0},
    {"12", 0, either, del, "2 ", 0},
    {"12", 1, either, del, "12", 1},
    {"12", 0, either, end, "12", 2},
    {"12", 2, either, "5", "12", 2},
    {"12", 2, either, bs, "12", 1},
    {"12", 2, either, left, "12", 1},
    {" 1", 0, either, end, " 1", 2},
    {"1 ", 0, either, end, "1 ", 0},
    {"  ", 1, either, end, "  ", 1},
    {"12", 1, either, home, "12", 0},
};

// Where the cursor stands shows in where an overwriting 7 lands (nowhere at 2).
std::string probed(std::string field, int cursor) {
  if (cursor < 2) field[cursor] = '7';
  return field;
}

TEST(Editor, OneFieldKeys) {
  for (const FieldCase &c : field_cases) {
    const std::string to_cursor = c.cursor_before == 0 ? "" : c.cursor_before == 1 ? right : end;
    for (bool overwrite : {false, true}) {
      if ((c.mode == insert_mode && overwrite) || (c.mode == overwrite_mode && !overwrite)) continue;
      const std::string keys = (overwrite ? ins : "") + to_cursor + c.key;
      const std::string what = std::string("[") + c.before + "] at " +
                               std::to_string(c.cursor_before) + (overwrite ? " overwrite" : " insert");
      Editing text_run(c.before);
      EXPECT_EQ(text_run.run(keys, 0), nullptr);
      EXPECT_EQ(text_run.field(0), c.after) << what;
      EXPECT_EQ(screen_text(67, row, 2), c.after) << what;

      // The probe alters the text, so it needs a run of its own. It must land in overwrite mode:
      // the editor starts in insert mode, and a second Insert would switch an overwrite run back.
      Editing cursor_run(c.before);
      cursor_run.run(keys + (overwrite ? "" : ins) + "7", 0);
      EXPECT_EQ(cursor_run.field(0), probed(c.after, c.cursor_after)) << what;
    }
  }
}

TEST(Editor, OneFieldEdges) {
  Editing e;
  // With a single field, Up, Down and Left at 0 do nothing. After the 1 the cursor stands at the
  // last position, where both Rights are ignored, so the 2 lands beside the 1.
  ASSERT_EQ(e.run(up + down + left + "1" + right + right + "2" + enter, 0), text);
  EXPECT_EQ(e.field(0), "12");
}

struct CrossCase {
  const char *what;
  std::string keys;  // in overwrite mode over "12" and "34"
  const char *f0, *f1;
};

// Up, Down and Enter return to the position a field remembers, while Left and Right across a
// border set it: Left to the last position, Right to 0.
const CrossCase cross_cases[] = {
    {"Left from 0 of field 1 to the last of field 0", right + right + left + "7", "17", "34"},
    {"Right from the last of field 0", right + right + "7", "12", "74"},
    {"Right from just right of field 0", end + right + "7", "12", "74"},
    {"Down to a field never reached", down + "7", "12", "74"},
    {"Enter to a field never reached", enter + "7", "12", "74"},
    {"Up back to where field 0 stood", right + down + right + up + "7", "17", "34"},
    {"Down back to where field 1 stood", down + right + up + down + "7", "12", "37"},
    {"Enter back to where field 1 stood", down + right + up + enter + "7", "12", "37"},
    {"Up on the first field", up + "7", "72", "34"},
    {"Down on the last field", down + right + down + "7", "12", "37"},
    {"Right at the end of the last field", down + right + right + "7", "12", "37"},
};

TEST(Editor, TwoFieldsKeepTheirCursors) {
  for (const CrossCase &c : cross_cases) {
    Editing e("12", "34");
    EXPECT_EQ(e.run(ins + c.keys), nullptr) << c.what;
    EXPECT_EQ(e.field(0), c.f0) << c.what;
    EXPECT_EQ(e.field(1), c.f1) << c.what;
  }
}

TEST(Editor, ConfirmReturnsTheTable) {
  Editing e;
  // Byte 50 lies between the zero that ends field 0 and the slot of field 1, so the editor must
  // leave it as it is.
  e.buffer[50] = 'z';
  ASSERT_EQ(e.run("1" + enter + ins + "2" + enter), text);
  EXPECT_EQ(text[0], e.buffer);
  EXPECT_EQ(text[1], e.buffer + 100);
  EXPECT_EQ(text[2], nullptr);
  EXPECT_STREQ(text[0], "1 ");
  EXPECT_STREQ(text[1], "2 ");
  EXPECT_EQ(e.buffer[50], 'z');

  const Screen &s = console_screen();
  EXPECT_EQ(screen_text(67, row, 5), "1  2 ");
  EXPECT_TRUE(drawn_in(67, row, 2, bc));
  EXPECT_TRUE(drawn_in(70, row, 2, bc));
  EXPECT_EQ(s.cursor_shape, 0);
  EXPECT_EQ(s.attr, bc);
  EXPECT_EQ(s.x, 72);
  EXPECT_EQ(s.y, row);
}

TEST(Editor, ConfirmWithoutTypingKeepsTheCallersText) {
  Editing e("  ", "05");
  ASSERT_EQ(e.run(enter + enter), text);
  EXPECT_STREQ(text[0], "  ");
  EXPECT_STREQ(text[1], "05");
}

TEST(Editor, EscAbandonsAfterEdits) {
  Editing e;
  // Esc ends the call at once, so the 5 is never read.
  EXPECT_EQ(e.run(ins + "4" + esc + "5"), nullptr);
  EXPECT_EQ(e.field(0), "4 ");
  EXPECT_EQ(e.buffer[2], 0);
  EXPECT_EQ(e.buffer[102], 0);

  const Screen &s = console_screen();
  EXPECT_EQ(s.cursor_shape, 2);  // normal again, though overwrite showed the block
  EXPECT_EQ(s.attr, bc);
  EXPECT_EQ(s.x, 69);
  EXPECT_EQ(s.y, row);
  EXPECT_EQ(screen_text(67, row, 2), "4 ");
  EXPECT_TRUE(drawn_in(67, row, 2, bc));
  // Field 1 was never reached, so it was never drawn.
  EXPECT_TRUE(drawn_in(70, row, 2, 7));
}

TEST(Editor, EndOfInputIsEsc) {
  // The second script ends on a zero, which announces an extended key whose scan code never comes;
  // the length 2 keeps that zero in the string.
  for (const std::string &keys : {std::string("12"), std::string("1\0", 2)}) {
    Editing e;
    EXPECT_EQ(e.run(keys), nullptr);
    EXPECT_EQ(e.field(0), keys == "12" ? "12" : "1 ");
    EXPECT_EQ(console_screen().cursor_shape, 2);
  }
}

// Each alias must do exactly what its key does, in walks that show every key's
// effect; and it must do something.
void expect_same_as(const std::string &alias, const std::string &key, const char *what) {
  // The third walk starts in the last field, where Enter confirms and Down has nowhere to go. The
  // joined string holds the result, both fields and the screen.
  auto outcome = [&](const std::string &x) {
    std::string seen;
    for (const std::string &keys : {x + "5", x + "5" + x + "6", down + right + x + "5" + x + "6"}) {
      Editing e("12", "34");
      char **r = e.run(keys);
      seen += std::to_string(r != nullptr) + e.field(0) + e.field(1) + screen_text(67, row, 5);
    }
    return seen;
  };
  EXPECT_EQ(outcome(alias), outcome(key)) << what;
  EXPECT_NE(outcome(alias), outcome("")) << what;
}

TEST(Editor, KeyValuesShareOneSignedSpace) {
  // Byte 227 read as a signed char is -29, the same value as Home's scan code 71 less 100. The
  // other way round, scan 108 less 100 is 8, Backspace.
  expect_same_as("\xe3", home, "227 Home");
  expect_same_as("\xe4", up, "228 Up");
  expect_same_as("\xe7", left, "231 Left");
  expect_same_as("\xe9", right, "233 Right");
  expect_same_as("\xeb", end, "235 End");
  expect_same_as("\xec", down, "236 Down");
  expect_same_as("\xee", ins, "238 Insert");
  expect_same_as("\xef", del, "239 Delete");
  expect_same_as(std::string("\0\x6c", 2), bs, "scan 108 Backspace");
  expect_same_as(std::string("\0\x71", 2), enter, "scan 113 Enter");
  expect_same_as(std::string("\0\x7f", 2), esc, "scan 127 Esc");
  for (int digit = 0; digit <= 9; ++digit) {
    std::string scan = {'\0', char(148 + digit)};
    expect_same_as(scan, std::string(1, char('0' + digit)), "scan 148 + digit");
  }
}

TEST(Editor, HighBytesAreNeverInARangeFromZero) {
  Editing e;
  // As signed values the three high bytes are -128, -80 and -1, below the lower limit 0. The
  // literal is split because the hex escape before it would otherwise take in the a.
  EXPECT_EQ(e.run("\x80\xb0\xff" "a\x08", 0, 0, 127), nullptr);
  EXPECT_EQ(e.field(0), "  ");  // the a went in, and Backspace took it out
}

}  // namespace
