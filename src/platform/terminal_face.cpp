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

namespace {

constexpr char reset_colours[] = "\x1b[0m";
constexpr char default_cursor[] = "\x1b[?25h\x1b[0 q";
constexpr std::size_t flush_size = 16384;

void write_pending(TerminalFace &f) {
  if (f.fd < 0) f.sent += f.pending;
  else write_all(f.fd, f.pending.data(), f.pending.size());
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

bool is_default(const Cell &c) { return c.ch == U' ' && c.marks[0] == 0 && c.attr == 7; }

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

void face_cursor_shape(TerminalFace &f, int shape) {
  if (shape == cursor_hidden) f.pending += "\x1b[?25l";
  else if (shape == cursor_solid) f.pending += "\x1b[?25h\x1b[2 q";
  else f.pending += default_cursor;
}

void face_flush(TerminalFace &f, const Screen &s) {
  move_to(f, s.x, s.y);
  write_pending(f);
}

void face_redraw(TerminalFace &f, const Screen &s) {
  f.x = f.y = f.attr = -1;  // the terminal was used by others meanwhile
  for (int y = 1; y <= s.rows; ++y) {
    move_to(f, 1, y);
    reset_attr(f);
    f.pending += "\x1b[2K";  // rows the model does not know are left blank
    int last = s.cols;
    while (last > 0 && is_default(cell_at(s, last, y))) --last;
    int x = 1;
    while (x <= last && is_default(cell_at(s, x, y))) ++x;
    for (; x <= last; ++x) put_cell(f, s, x, y, cell_at(s, x, y));
  }
  face_cursor_shape(f, s.cursor_shape);
  face_flush(f, s);
}

void face_close(TerminalFace &f, const Screen &s, int row) {
  char bytes[restore_sequence_max];
  f.pending.append(bytes, restore_sequence(bytes, sizeof bytes, row, s.rows));
  f.x = f.y = f.attr = -1;
  write_pending(f);
}

std::size_t restore_sequence(char *out, std::size_t size, int row, int rows) {
  if (size < restore_sequence_max) return 0;
  std::size_t n = put_text(out, reset_colours);
  n += put_text(out + n, default_cursor);
  if (row < 1) return n;  // nothing drawn: the cursor stays where it is
  const bool scroll = row > rows;
  n += put_text(out + n, "\x1b[");
  n += put_number(out + n, scroll ? rows : row);
  n += put_text(out + n, ";1H");
  if (scroll) n += put_text(out + n, "\r\n");
  return n;
}

bool terminal_face_usable() {
  const char *term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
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

bool write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // took nothing, and said no more
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_stdout(const std::string &bytes) {
  if (write_all(STDOUT_FILENO, bytes.data(), bytes.size())) return true;
  note_failure(errno);
  return false;
}
