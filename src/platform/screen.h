// The model of the text screen: cells of a character and an attribute, a cursor and
// its shape. Every console operation acts on it; the terminal face mirrors it and
// the headless transcript is read from it. Tests look at it directly. Nothing here
// writes anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/cell_text.h"

// A glyph in its colours. A wide glyph fills its cell and the next one, whose width
// is 0 (a blank that is its right half).
struct Cell : Glyph {
  unsigned char attr = 7;
};

// A cell as its row keeps it, in 8 bytes: a panel's rows then take a page or two.
// Combining marks, rare on any screen, are kept in the screen's table of marks.
struct RowCell {
  char32_t ch = U' ';
  unsigned char width = 1;
  unsigned char attr = 7;
  std::uint16_t marks = 0;  // the entry in Screen::marks plus one; 0: none
};

// The cursor's shapes, as _setcursortype takes them.
enum CursorShape : int { cursor_hidden = 0, cursor_solid = 1, cursor_normal = 2 };

struct Screen {
  int cols = 80;
  int rows = 25;
  // One entry a row: its cols cells, or none while the row is blank in the
  // default colours. A run draws a panel's few rows; the rest are never made.
  std::vector<std::vector<RowCell>> lines;
  std::vector<Marks> marks;            // the marks of the cells that have some
  int x = 1, y = 1;                    // 1-based cursor column and row
  unsigned char attr = 7;              // current text attribute
  int cursor_shape = cursor_normal;    // a CursorShape
  std::vector<std::string> scrolled;   // rows scrolled off the top, as UTF-8 text
};

// What one screen_put changed: cells from to to of row y (the glyph, and the other
// half of a wide glyph it wrote over, now blank), as they were written, before the
// wrap after them scrolled the screen.
struct ScreenPut {
  int y = 1, from = 1, to = 1;
  std::array<Cell, 4> cells{};  // what columns from to to now hold
  bool scrolled_first = false;  // a wide glyph at the last column went to the next row
  bool scrolled = false;        // the cursor's wrap after the glyph scrolled the screen
};

// The same without the cells: for a face that shows none of them.
struct ScreenWrite {
  int y = 1, from = 1, to = 1;
  bool scrolled_first = false;
  bool scrolled = false;
};

// A blank screen of the given height, cursor at column 1 of row 1.
Screen make_screen(int rows);
// The same blank screen made in s's place, its rows' storage kept.
void screen_clear(Screen &s, int rows);
Cell cell_at(const Screen &s, int x, int y);
// One row as UTF-8 text, each glyph once, without trailing blanks.
std::string row_text(const Screen &s, int y);

// Moves the cursor; false (and the cursor stays) when the position is off the screen.
bool screen_goto(Screen &s, int x, int y);
// Writes one glyph at the cursor in the current attribute. A wide glyph that would
// straddle the last column starts the next row. Past the last column the cursor goes
// at once to column 1 of the next row, scrolling on the last row.
ScreenPut screen_put(Screen &s, const Glyph &g);
// The glyphs written at the cursor, as so many screen_puts would write them, as far
// as the end of the cursor's row: gives how many (the first always), put telling
// the cells they changed. A row of a panel is one write.
std::size_t screen_write(Screen &s, std::span<const Glyph> glyphs, ScreenWrite &put);
// Column 1 of the next row, scrolling on the last row. True when it scrolled.
bool screen_newline(Screen &s);
// The terminal changed its height: as terminals do, rows below the cursor go
// first, then rows off the top (the cursor moving up with them); new rows are
// blank at the bottom.
void screen_resize(Screen &s, int rows);
// The terminal shows the cursor `rows` lower than the model has it (higher when
// negative): the model's rows move with it, blank rows filling in.
void screen_shift(Screen &s, int rows);
// The cell is not a blank in the default colours; the row holds such a cell.
bool screen_cell_drawn(const Screen &s, int x, int y);
bool screen_row_drawn(const Screen &s, int y);
// The terminal was others' for a while (a stop): the screen becomes `rows` high
// and blank, but for its rows top to top + count - 1, which now stand from row
// `at`; the cursor moves with them, kept on the screen.
void screen_keep_rows(Screen &s, int top, int count, int rows, int at);
// The whole output so far as text: the scrolled-off rows, then the rows down to the
// last non-blank one, each without trailing blanks and ended by a line feed.
std::string screen_transcript(const Screen &s);
