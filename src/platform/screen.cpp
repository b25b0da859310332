#include "platform/screen.h"

#include <algorithm>
#include <utility>

namespace {

// The mark sets one screen holds at most: a full table is rebuilt from the sets its
// cells still use (rows scrolled off are text by then); only a screen whose cells
// use more sets than this shows further glyphs without their marks.
constexpr std::size_t max_mark_sets = 0xffff;

void collect_marks(Screen &s) {
  std::vector<Marks> kept;
  std::vector<std::uint16_t> moved(s.marks.size() + 1, 0);  // old entry -> new, 0: not yet
  for (std::vector<RowCell> &line : s.lines)
    for (RowCell &c : line) {
      if (c.marks == 0) continue;
      if (moved[c.marks] == 0) {
        kept.push_back(s.marks[c.marks - 1u]);
        moved[c.marks] = static_cast<std::uint16_t>(kept.size());
      }
      c.marks = moved[c.marks];
    }
  s.marks = std::move(kept);
}

std::uint16_t mark_entry(Screen &s, const Marks &marks) {
  // The sets written lately come again: a name shown twice, a row drawn anew.
  constexpr std::size_t recent = 8;
  for (std::size_t i = s.marks.size(); i > 0 && i + recent > s.marks.size(); --i)
    if (s.marks[i - 1] == marks) return static_cast<std::uint16_t>(i);
  if (s.marks.size() >= max_mark_sets) collect_marks(s);
  if (s.marks.size() >= max_mark_sets) return 0;
  s.marks.push_back(marks);
  return static_cast<std::uint16_t>(s.marks.size());
}

int cells_of(const Glyph &g) { return g.width == 2 ? 2 : 1; }

RowCell row_cell(Screen &s, const Glyph &g, unsigned char attr) {
  return RowCell{g.ch, static_cast<unsigned char>(cells_of(g)), attr,
                 g.marks[0] == 0 ? std::uint16_t{0} : mark_entry(s, g.marks)};
}

Cell whole_cell(const Screen &s, const RowCell &r) {
  Cell c;
  c.ch = r.ch;
  c.width = r.width;
  c.attr = r.attr;
  if (r.marks != 0) c.marks = s.marks[r.marks - 1u];
  return c;
}

const std::vector<RowCell> &row_at(const Screen &s, int y) {
  return s.lines[static_cast<std::size_t>(y - 1)];
}

// A row's cells to write to: made blank first if the row was never written.
std::vector<RowCell> &row_cells(Screen &s, int y) {
  std::vector<RowCell> &line = s.lines[static_cast<std::size_t>(y - 1)];
  if (line.empty()) line.resize(static_cast<std::size_t>(s.cols));
  return line;
}

// The top row goes to the scrolled text; its storage becomes the blank bottom row.
void scroll_up(Screen &s) {
  s.scrolled.push_back(row_text(s, 1));
  std::rotate(s.lines.begin(), s.lines.begin() + 1, s.lines.end());
  s.lines.back().clear();
}

bool is_blank(const RowCell &c) { return c.ch == U' ' && c.marks == 0; }

// Not a blank in the default colours, which a row never written holds.
bool is_drawn(const RowCell &c) { return !is_blank(c) || c.attr != Cell{}.attr; }

bool is_blank_row(const Screen &s, int y) {
  const std::vector<RowCell> &line = row_at(s, y);
  return std::all_of(line.begin(), line.end(), is_blank);
}

// A blank in the cell's own colours.
void blank(RowCell &c) { c = RowCell{U' ', 1, c.attr, 0}; }

// Writing over one half of a wide glyph blanks the other half, as a terminal does.
template <class Put>
void clear_halves(std::vector<RowCell> &line, int cols, Put &put) {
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
  std::vector<std::vector<RowCell>> lines = std::move(s.lines);
  s = Screen{};
  s.rows = rows;
  for (std::vector<RowCell> &line : lines) line.clear();
  lines.resize(static_cast<std::size_t>(rows));
  s.lines = std::move(lines);
}

Cell cell_at(const Screen &s, int x, int y) {
  const std::vector<RowCell> &line = row_at(s, y);
  return line.empty() ? Cell{} : whole_cell(s, line[static_cast<std::size_t>(x - 1)]);
}

namespace {

// One row's glyphs in UTF-8 at the end of out, without trailing blanks.
void append_row_text(std::string &out, const Screen &s, int y) {
  const std::vector<RowCell> &line = row_at(s, y);
  std::size_t last = line.size();  // none in a row never written
  while (last > 0 && is_blank(line[last - 1])) --last;
  // Written into room for the longest glyphs, then cut to their length.
  std::size_t length = out.size();
  out.resize(length + last * max_glyph_bytes);
  for (std::size_t x = 0; x < last; ++x) {
    const RowCell &c = line[x];
    if (c.width == 0) continue;
    if (c.marks == 0 && c.ch < 0x80) out[length++] = static_cast<char>(c.ch);
    else length += glyph_utf8(out.data() + length, whole_cell(s, c));
  }
  out.resize(length);
}

}  // namespace

std::string row_text(const Screen &s, int y) {
  std::string text;
  append_row_text(text, s, y);
  text.shrink_to_fit();  // rows scrolled off the top are held for the rest of the run
  return text;
}

bool screen_goto(Screen &s, int x, int y) {
  if (x < 1 || x > s.cols || y < 1 || y > s.rows) return false;
  s.x = x;
  s.y = y;
  return true;
}

namespace {

// How many of the glyphs fit in the cursor's row from the cursor on, the first
// always (a wide one at the last column has started the next row); end is the
// column after them.
std::size_t glyphs_in_row(const Screen &s, std::span<const Glyph> glyphs, int &end) {
  end = s.x + cells_of(glyphs[0]);
  std::size_t n = 1;
  for (; n < glyphs.size() && end + cells_of(glyphs[n]) <= s.cols + 1; ++n) end += cells_of(glyphs[n]);
  return n;
}

// The glyphs written at the cursor, as many as its row holds; cells, where given,
// get the columns the first changed before the wrap after it. Each glyph covers
// its cells whole, so only the run's ends can halve a wide glyph written before.
template <class Put>
std::size_t write_at_cursor(Screen &s, std::span<const Glyph> glyphs, Put &put, Cell *cells) {
  if (cells_of(glyphs[0]) == 2 && s.x == s.cols) put.scrolled_first = screen_newline(s);
  int end = 0;
  const std::size_t count = glyphs_in_row(s, glyphs, end);
  std::vector<RowCell> &line = row_cells(s, s.y);
  put.y = s.y, put.from = s.x, put.to = end - 1;
  clear_halves(line, s.cols, put);
  for (const Glyph &g : glyphs.first(count)) {
    RowCell *at = &line[static_cast<std::size_t>(s.x - 1)];
    at[0] = row_cell(s, g, s.attr);
    if (at[0].width == 2) at[1] = RowCell{U' ', 0, s.attr, 0};
    s.x += at[0].width;
  }
  if (cells != nullptr)
    for (int x = put.from; x <= put.to; ++x)
      cells[x - put.from] = whole_cell(s, line[static_cast<std::size_t>(x - 1)]);
  if (s.x > s.cols) put.scrolled = screen_newline(s);
  return count;
}

}  // namespace

ScreenPut screen_put(Screen &s, const Glyph &g) {
  ScreenPut put;
  write_at_cursor(s, std::span(&g, 1), put, put.cells.data());
  return put;
}

std::size_t screen_write(Screen &s, std::span<const Glyph> glyphs, ScreenWrite &put) {
  put = ScreenWrite{};
  return glyphs.empty() ? 0 : write_at_cursor(s, glyphs, put, nullptr);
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

bool screen_cell_drawn(const Screen &s, int x, int y) {
  const std::vector<RowCell> &line = row_at(s, y);
  return !line.empty() && is_drawn(line[static_cast<std::size_t>(x - 1)]);
}

bool screen_row_drawn(const Screen &s, int y) {
  const std::vector<RowCell> &line = row_at(s, y);
  return std::any_of(line.begin(), line.end(), is_drawn);
}

void screen_keep_rows(Screen &s, int top, int count, int rows, int at) {
  std::vector<std::vector<RowCell>> kept(static_cast<std::size_t>(rows));
  for (int i = 0; i < count; ++i) {
    const int from = top + i, to = at + i;
    if (from >= 1 && from <= s.rows && to >= 1 && to <= rows)
      kept[static_cast<std::size_t>(to - 1)] = std::move(s.lines[static_cast<std::size_t>(from - 1)]);
  }
  s.lines = std::move(kept);
  s.rows = rows;
  s.y = std::clamp(s.y + at - top, 1, rows);
}

std::string screen_transcript(const Screen &s) {
  std::string out;
  for (const std::string &row : s.scrolled) out.append(row).push_back('\n');
  int last = s.rows;
  while (last > 0 && is_blank_row(s, last)) --last;
  for (int y = 1; y <= last; ++y) {
    append_row_text(out, s, y);
    out.push_back('\n');
  }
  return out;
}
