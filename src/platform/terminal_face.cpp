#include "platform/terminal_face.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cell_text.h"
#include "platform/config.h"
#include "platform/tty_mode.h"

namespace {

constexpr char reset_sequence[] = "\x1b[0m\x1b[?25h\x1b[0 q";
constexpr std::size_t flush_size = 16384;

std::string pending;
bool colour = true;
int term_x = -1, term_y = -1;  // where the terminal's cursor is; -1 when not known
int term_attr = -1;            // the colours in force; -1 when not known
int tty_fd = -1;               // kept open: its saved mode must stay restorable

void write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_pending() {
  write_stdout(pending);
  pending.clear();
}

void move_to(int x, int y) {
  if (x == term_x && y == term_y) return;
  pending += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
  term_x = x, term_y = y;
}

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) as ANSI.
int ansi_colour(int dos) {
  static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi[dos & 7];
}

void set_attr(int attr) {
  if (!colour || attr == term_attr) return;
  const int fg = attr & 15, bg = (attr >> 4) & 7;
  pending += "\x1b[0;" + std::to_string((fg >= 8 ? 90 : 30) + ansi_colour(fg)) + ";" +
             std::to_string(40 + ansi_colour(bg)) + ((attr & 128) ? ";5m" : "m");
  term_attr = attr;
}

// A scroll fills the new bottom row with the colours in force, so drop them first.
void scroll_terminal(int rows) {
  move_to(1, rows);
  if (colour) pending += "\x1b[0m", term_attr = -1;
  pending += "\r\n";
  term_x = 1, term_y = rows;
}

int terminal_rows() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return default_screen_rows;
}

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Finds "ESC [ row ; col R" in what the terminal sent.
bool parse_report(const std::string &in, int &row, int &col) {
  for (std::size_t at = in.find("\x1b["); at != std::string::npos;
       at = in.find("\x1b[", at + 1)) {
    int r = 0, c = 0, used = 0;
    if (std::sscanf(in.c_str() + at, "\x1b[%d;%dR%n", &r, &c, &used) == 2 && used > 0)
      return row = r, col = c, true;
  }
  return false;
}

// The cursor position report, asked on the controlling terminal so that it is
// answered even when standard input is a pipe.
bool ask_cursor(int &row, int &col) {
  tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_fd < 0 || !tty_raw_begin(tty_fd)) return false;
  write_all(tty_fd, "\x1b[6n", 4);
  std::string in;
  bool found = false;
  const long deadline = now_ms() + cursor_report_timeout_ms;
  for (long left = cursor_report_timeout_ms; !found && left > 0; left = deadline - now_ms()) {
    pollfd p{tty_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[64];
    ssize_t n = read(tty_fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    found = parse_report(in, row, col);
  }
  tty_raw_end(tty_fd);
  return found;
}

}  // namespace

void write_stdout(const std::string &bytes) {
  write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

bool terminal_face_usable() {
  const char *term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

void terminal_face_open(Screen &model) {
  const char *no_colour = std::getenv("NO_COLOR");
  colour = no_colour == nullptr || *no_colour == '\0';
  model = make_screen(terminal_rows());
  int row = model.rows, col = 1;
  if (!ask_cursor(row, col)) row = model.rows, col = 1;
  screen_goto(model, 1, model.rows);
  screen_goto(model, col > model.cols ? model.cols : col, row > model.rows ? model.rows : row);
  term_x = model.x, term_y = model.y;
}

void terminal_put(const Screen &s, int x, int y, const Cell &c, bool scrolled) {
  move_to(x, y);
  set_attr(c.attr);
  append_glyph(pending, c);
  const int last = x + (c.width == 2 ? 1 : 0);
  term_x = last + 1;
  // Never rely on the terminal's deferred wrap: after the last column, position
  // explicitly, or scroll at once when the model did.
  if (last >= s.cols) {
    term_x = -1;
    if (scrolled) scroll_terminal(s.rows);
  }
  if (pending.size() >= flush_size) write_pending();
}

void terminal_newline(const Screen &s, bool scrolled) {
  if (scrolled) scroll_terminal(s.rows);
}

void terminal_cursor_shape(int shape) {
  if (shape == 0) pending += "\x1b[?25l";
  else if (shape == 1) pending += "\x1b[?25h\x1b[2 q";
  else pending += "\x1b[?25h\x1b[0 q";
}

void terminal_flush(const Screen &s) {
  move_to(s.x, s.y);
  write_pending();
}

void terminal_close(const Screen &s) {
  move_to(s.x, s.y);
  pending += reset_sequence;
  write_pending();
}

void terminal_emergency_reset() {
  ssize_t ignored = write(STDOUT_FILENO, reset_sequence, sizeof reset_sequence - 1);
  (void)ignored;
}
