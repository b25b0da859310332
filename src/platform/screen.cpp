#include "platform/screen.h"

#include <algorithm>
#include <utility>

namespace {

const Cell blank_cell{};

// A row's cells to write to: made blank first if the row was never written.
std::vector<Cell> &row_cells(Screen &s, int y) {
  std::vector<Cell> &line = s.lines[static_cast<std::size_t>(y - 1)];
  if (line.empty()) line.resize(static_cast<std::size_t>(s.cols));
  return line;
}

// The top row goes to the scrolled text; its storage becomes the blank bottom row.
void scroll_up(Screen &s) {
  s.scrolled.push_back(row_text(s, 1));
  std::rotate(s.lines.begin(), s.lines.begin() + 1, s.lines.end());
  s.lines.back().clear();
}

bool is_blank(const Cell &c) { return c.ch == U' ' && c.marks[0] == 0; }

bool is_blank_row(const Screen &s, int y) {
  if (s.lines[static_cast<std::size_t>(y - 1)].empty()) return true;
  for (int x = 1; x <= s.cols; ++x)
    if (!is_blank(cell_at(s, x, y))) return false;
  return true;
}

// A blank in the cell's own colours.
void blank(Cell &c) { c = Cell{Glyph{}, c.attr}; }

// Writing over one half of a wide glyph blanks the other half, as a terminal does.
template <class Put>
void clear_halves(std::vector<Cell> &line, int cols, Put &put) {
  if (line[static_cast<std::size_t>(put.from - 1)].width == 0 && put.from > 1)
    blank(line[static_cast<std::size_t>(--put.from - 1)]);
  if (put.to < cols && line[static_cast<std::size_t>(put.to - 1)].width == 2)
    blank(line[static_cast<std::size_t>(++put.to - 1)]);
}

}  // namespace

Screen make_screen(int rows) {
  Screen s;
  s.rows = rows;
  s.lines.resize(static_cast<std::size_t>(rows));
  return s;
}

void screen_clear(Screen &s, int rows) {
  std::vector<std::vector<Cell>> lines = std::move(s.lines);
  s = Screen{};
  s.rows = rows;
  for (std::vector<Cell> &line : lines) line.clear();
  lines.resize(static_cast<std::size_t>(rows));
  s.lines = std::move(lines);
}

const Cell &cell_at(const Screen &s, int x, int y) {
  const std::vector<Cell> &line = s.lines[static_cast<std::size_t>(y - 1)];
  return line.empty() ? blank_cell : line[static_cast<std::size_t>(x - 1)];
}

std::string row_text(const Screen &s, int y) {
  const std::vector<Cell> &line = s.lines[static_cast<std::size_t>(y - 1)];
  std::size_t last = line.size();  // none in a row never written
  while (last > 0 && is_blank(line[last - 1])) --last;
  // Written into room for the longest glyphs, then kept at its own length (rows
  // scrolled off the top are held for the rest of the run).
  std::vector<char> room(last * max_glyph_bytes);
  std::size_t length = 0;
  for (std::size_t x = 0; x < last; ++x)
    if (line[x].width != 0) length += glyph_utf8(room.data() + length, line[x]);
  return std::string(room.data(), length);
}

bool screen_goto(Screen &s, int x, int y) {
  if (x < 1 || x > s.cols || y < 1 || y > s.rows) return false;
  s.x = x;
  s.y = y;
  return true;
}

namespace {

// The glyph written at the cursor, copies times in a row (a wide glyph: once); cells,
// where given, get the columns it changed before the wrap after them. Within the
// row each copy covers the one before, so only the ends can halve a wide glyph.
template <class Put>
void write_at_cursor(Screen &s, const Glyph &g, int copies, Put &put, Cell *cells) {
  const int width = g.width == 2 ? 2 : 1;
  if (width == 2 && s.x == s.cols) put.scrolled_first = screen_newline(s);
  put.y = s.y, put.from = s.x, put.to = s.x + width * copies - 1;
  std::vector<Cell> &line = row_cells(s, s.y);
  clear_halves(line, s.cols, put);
  Cell written{g, s.attr};
  written.width = static_cast<unsigned char>(width);
  Cell *at = &line[static_cast<std::size_t>(s.x - 1)];
  std::fill_n(at, copies, written);
  if (width == 2) at[1] = Cell{Glyph{U' ', {}, 0}, s.attr};
  if (cells != nullptr)
    for (int x = put.from; x <= put.to; ++x) cells[x - put.from] = line[static_cast<std::size_t>(x - 1)];
  s.x += width * copies;
  if (s.x > s.cols) put.scrolled = screen_newline(s);
}

}  // namespace

ScreenPut screen_put(Screen &s, const Glyph &g) {
  ScreenPut put;
  write_at_cursor(s, g, 1, put, put.cells.data());
  return put;
}

int screen_write(Screen &s, const Glyph &g, int count, ScreenWrite &put) {
  put = ScreenWrite{};
  const int copies = g.width == 2 ? 1 : std::min(count, s.cols - s.x + 1);
  write_at_cursor(s, g, copies, put, nullptr);
  return copies;
}

bool screen_newline(Screen &s) {
  s.x = 1;
  if (s.y < s.rows) {
    ++s.y;
    return false;
  }
  scroll_up(s);
  return true;
}

void screen_resize(Screen &s, int rows) {
  if (rows < s.rows) {
    const int below = std::min(s.rows - s.y, s.rows - rows);
    s.rows -= below;
    s.lines.resize(static_cast<std::size_t>(s.rows));
    while (s.rows > rows) {
      scroll_up(s);
      s.lines.pop_back();
      --s.rows, --s.y;
    }
  }
  s.lines.resize(static_cast<std::size_t>(rows));
  s.rows = rows;
}

void screen_shift(Screen &s, int rows) {
  for (; rows < 0 && s.y > 1; ++rows, --s.y) scroll_up(s);
  for (; rows > 0 && s.y < s.rows; --rows, ++s.y) {
    std::rotate(s.lines.rbegin(), s.lines.rbegin() + 1, s.lines.rend());
    s.lines.front().clear();
  }
}

std::string screen_transcript(const Screen &s) {
  std::string out;
  for (const std::string &row : s.scrolled) out.append(row).push_back('\n');
  int last = s.rows;
  while (last > 0 && is_blank_row(s, last)) --last;
  for (int y = 1; y <= last; ++y) out.append(row_text(s, y)).push_back('\n');
  return out;
}
