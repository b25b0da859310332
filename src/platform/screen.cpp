#include "platform/screen.h"

#include <algorithm>

#include "platform/cell_text.h"

namespace {

void scroll_up(Screen &s) {
  s.scrolled.push_back(row_text(s, 1));
  s.cells.erase(s.cells.begin(), s.cells.begin() + s.cols);
  s.cells.resize(static_cast<std::size_t>(s.rows * s.cols));  // blank bottom row
}

bool is_blank_row(const Screen &s, int y) {
  for (int x = 1; x <= s.cols; ++x)
    if (cell_at(s, x, y).ch != U' ') return false;
  return true;
}

}  // namespace

Screen make_screen(int rows) {
  Screen s;
  s.rows = rows;
  s.cells.resize(static_cast<std::size_t>(s.cols * rows));
  return s;
}

const Cell &cell_at(const Screen &s, int x, int y) {
  return s.cells[static_cast<std::size_t>((y - 1) * s.cols + (x - 1))];
}

std::string row_text(const Screen &s, int y) {
  int last = s.cols;
  while (last > 0 && cell_at(s, last, y).ch == U' ') --last;
  std::string text;
  for (int x = 1; x <= last; ++x) append_utf8(text, cell_at(s, x, y).ch);
  return text;
}

bool screen_goto(Screen &s, int x, int y) {
  if (x < 1 || x > s.cols || y < 1 || y > s.rows) return false;
  s.x = x;
  s.y = y;
  return true;
}

bool screen_put(Screen &s, char32_t ch) {
  s.cells[static_cast<std::size_t>((s.y - 1) * s.cols + (s.x - 1))] = Cell{ch, s.attr};
  if (s.x < s.cols) {
    ++s.x;
    return false;
  }
  return screen_newline(s);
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
  const std::size_t width = static_cast<std::size_t>(s.cols);
  if (rows < s.rows) {
    const int below = std::min(s.rows - s.y, s.rows - rows);
    s.cells.resize(static_cast<std::size_t>(s.rows - below) * width);
    s.rows -= below;
    while (s.rows > rows) {
      scroll_up(s);
      s.cells.resize(static_cast<std::size_t>(s.rows - 1) * width);
      --s.rows, --s.y;
    }
  }
  s.cells.resize(static_cast<std::size_t>(rows) * width);
  s.rows = rows;
}

void screen_shift(Screen &s, int rows) {
  const std::size_t width = static_cast<std::size_t>(s.cols);
  for (; rows < 0 && s.y > 1; ++rows, --s.y) scroll_up(s);
  for (; rows > 0 && s.y < s.rows; --rows, ++s.y) {
    s.cells.insert(s.cells.begin(), width, Cell{});
    s.cells.resize(static_cast<std::size_t>(s.rows) * width);
  }
}

std::string screen_transcript(const Screen &s) {
  std::string out;
  for (const std::string &row : s.scrolled) out += row + "\n";
  int last = s.rows;
  while (last > 0 && is_blank_row(s, last)) --last;
  for (int y = 1; y <= last; ++y) out += row_text(s, y) + "\n";
  return out;
}
