#include "platform/terminal_face.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cell_text.h"
#include "platform/config.h"
#include "platform/failure_reason.h"
#include "platform/write_all.h"

namespace {

constexpr char reset_colours[] = "\x1b[0m";
constexpr char visible_cursor[] = "\x1b[?25h";
constexpr char block_cursor[] = "\x1b[2 q";
constexpr int default_shape = 0;  // the terminal's own default, where it did not say
constexpr std::size_t flush_size = 16384;

// A write that a stop interrupted is dropped once the run has continued: the
// console draws again where the terminal now is.
void write_pending(TerminalFace &f) {
  if (f.fd < 0) f.sent += f.pending;
  else write_all(f.fd, f.pending.data(), f.pending.size(), -1, &f.continued);
  f.pending.clear();
}

void move_to(TerminalFace &f, int x, int y) {
  if (x == f.x && y == f.y) return;
  f.pending += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
  f.x = x, f.y = y;
}

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) as ANSI.
int ansi_colour(int dos) {
  static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi[dos & 7];
}

void set_attr(TerminalFace &f, int attr) {
  if (!f.colour || attr == f.attr) return;
  const int fg = attr & 15, bg = (attr >> 4) & 7;
  f.pending += "\x1b[0;" + std::to_string((fg >= 8 ? 90 : 30) + ansi_colour(fg)) + ";" +
               std::to_string(40 + ansi_colour(bg)) + ((attr & 128) ? ";5m" : "m");
  f.attr = attr;
}

void reset_attr(TerminalFace &f) {
  if (f.colour && f.attr != -2) f.pending += reset_colours;
  f.attr = -2;  // the terminal's defaults, which no model attribute names
}

// A scroll fills the new bottom row with the colours in force, so drop them first.
void scroll_terminal(TerminalFace &f, int rows) {
  move_to(f, 1, rows);
  reset_attr(f);
  f.pending += "\r\n";
  f.x = 1, f.y = rows;
}

void put_cell(TerminalFace &f, const Screen &s, int x, int y, const Cell &c) {
  if (c.width == 0) return;  // the right half of a wide glyph, written with it
  move_to(f, x, y);
  set_attr(f, c.attr);
  append_glyph(f.pending, c);
  const int last = x + (c.width == 2 ? 1 : 0);
  // Never rely on the terminal's deferred wrap: after the last column the next
  // cell is placed explicitly.
  f.x = last < s.cols ? last + 1 : -1;
}

// A number in decimal at out, for the signal-safe sequence.
std::size_t put_number(char *out, int n) {
  char digits[12];
  std::size_t count = 0;
  do digits[count++] = char('0' + n % 10), n /= 10;
  while (n > 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

std::size_t put_text(char *out, const char *text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

// The visible cursor, and the shape the terminal had once the block was shown
// (8 bytes at most besides the visible cursor's).
std::size_t put_visible_cursor(char *out, bool block_shown, int terminal_shape) {
  std::size_t n = put_text(out, visible_cursor);
  if (!block_shown) return n;
  n += put_text(out + n, "\x1b[");
  n += put_number(out + n, terminal_shape >= 0 ? terminal_shape : default_shape);
  n += put_text(out + n, " q");
  return n;
}

// One row of the model from its first to its last cell that is not a blank in
// the default colours: the default cells between them are its own (a field).
void draw_row(TerminalFace &f, const Screen &s, int y) {
  int last = s.cols;
  while (last > 0 && !screen_cell_drawn(s, last, y)) --last;
  int x = 1;
  while (x <= last && !screen_cell_drawn(s, x, y)) ++x;
  for (; x <= last; ++x) put_cell(f, s, x, y, cell_at(s, x, y));
}

}  // namespace

void face_show(TerminalFace &f, const Screen &s, const ScreenPut &put) {
  if (put.scrolled_first) scroll_terminal(f, s.rows);
  for (int x = put.from; x <= put.to; ++x)
    put_cell(f, s, x, put.y, put.cells[std::size_t(x - put.from)]);
  if (put.scrolled) scroll_terminal(f, s.rows);
  if (f.pending.size() >= flush_size) write_pending(f);
}

void face_newline(TerminalFace &f, const Screen &s, bool scrolled) {
  if (scrolled) scroll_terminal(f, s.rows);
}

void face_cursor_shape(TerminalFace &f, int shape, int terminal_shape) {
  if (shape == cursor_hidden) {
    f.pending += "\x1b[?25l";
    return;
  }
  if (shape == cursor_solid) {
    f.block_shown = 1;
    f.pending.append(visible_cursor).append(block_cursor);
    return;
  }
  char bytes[restore_sequence_max];
  f.pending.append(bytes, put_visible_cursor(bytes, f.block_shown, terminal_shape));
}

void face_paste_mode(TerminalFace &f, bool on) {
  f.pending += on ? paste_mode_on : paste_mode_off;
  if (!on) write_pending(f);
}

void face_flush(TerminalFace &f, const Screen &s) {
  move_to(f, s.x, s.y);
  write_pending(f);
}

void face_draw_below(TerminalFace &f, const Screen &s, int from, int top, int count,
                     int terminal_shape) {
  f.x = f.y = f.attr = -1;  // the terminal was used by others meanwhile
  move_to(f, 1, from);
  reset_attr(f);  // rows that scroll in take the default colours
  for (int i = 0; i < count; ++i) f.pending += "\r\n";
  f.x = f.y = -1;
  for (int y = top; y < top + count; ++y) draw_row(f, s, y);
  face_cursor_shape(f, s.cursor_shape, terminal_shape);
  face_flush(f, s);
}

void face_close(TerminalFace &f, const Screen &s, int row, int terminal_shape) {
  char bytes[restore_sequence_max];
  f.pending.append(bytes, restore_sequence(bytes, sizeof bytes, row, s.rows, f.block_shown,
                                           terminal_shape));
  f.x = f.y = f.attr = -1;
  write_pending(f);
}

std::size_t restore_sequence(char *out, std::size_t size, int row, int rows, bool block_shown,
                             int terminal_shape) {
  if (size < restore_sequence_max) return 0;
  std::size_t n = put_text(out, reset_colours);
  n += put_visible_cursor(out + n, block_shown, terminal_shape);
  if (row < 1) return n;  // nothing drawn: the cursor stays where it is
  const bool scroll = row > rows;
  n += put_text(out + n, "\x1b[");
  n += put_number(out + n, scroll ? rows : row);
  n += put_text(out + n, ";1H");
  if (scroll) n += put_text(out + n, "\r\n");
  return n;
}

bool terminal_takes_escapes() {
  const char *term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool terminal_face_usable() { return isatty(STDOUT_FILENO) && terminal_takes_escapes(); }

bool terminal_takes_replies() {
  const char *term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "linux") != 0;
}

bool terminal_size(int fd, int &rows, int &cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return false;
  // A terminal that does not know its size is taken for the usual one.
  rows = ws.ws_row > 0 ? ws.ws_row : default_screen_rows;
  cols = ws.ws_col > 0 ? ws.ws_col : screen_cols;
  return true;
}

bool terminal_holds_panel(int rows, int cols) {
  return rows >= min_panel_rows && cols >= screen_cols;
}

bool write_stdout(const std::string &bytes, Reason &why) {
  if (write_all(STDOUT_FILENO, bytes.data(), bytes.size())) return true;
  why = host_reason(errno);
  return false;
}
