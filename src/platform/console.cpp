// One global screen model behind every console operation, mirrored by the face
// chosen at start: the terminal, the headless transcript, or nothing (tests).
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_text.h"
#include "platform/config.h"
#include "platform/cursor_report.h"
#include "platform/failure_reason.h"
#include "platform/fatal_signal_cleanup.h"
#include "platform/format_text.h"
#include "platform/platform.h"
#include "platform/terminal_face.h"
#include "platform/tty_mode.h"

namespace {

using enum Console::Face;

Console &console() { return platform().console; }

void note_position(Console &c) {
  if (c.last_drawn_row == 0) c.way_out_row = 0;  // the terminal's cursor is left alone
  else c.way_out_row = c.model.y > c.last_drawn_row ? c.model.y : c.last_drawn_row + 1;
  c.screen_rows = c.model.rows;
}

void note_scroll(Console &c) {
  if (c.last_drawn_row > 0) c.last_drawn_row = c.last_drawn_row - 1;
}

template <class Put>
void note_put(Console &c, const Put &put) {
  if (put.scrolled_first) note_scroll(c);
  if (put.y > c.last_drawn_row) c.last_drawn_row = put.y;
  if (put.scrolled) note_scroll(c);
}

// The face gets each changed cell once; the right half of a wide glyph comes with
// it. Other faces show no cells, so none are copied for them, and a row's worth of
// glyphs is written at once.
void put_glyphs(std::span<const Glyph> glyphs) {
  Console &c = console();
  while (!glyphs.empty()) {
    std::size_t written = 1;
    if (c.face == terminal) {
      const ScreenPut put = screen_put(c.model, glyphs[0]);
      note_put(c, put);
      face_show(c.term, c.model, put);
    } else {
      ScreenWrite put;
      written = screen_write(c.model, glyphs, put);
      note_put(c, put);
    }
    glyphs = glyphs.subspan(written);
  }
  note_position(c);
}

// Glyphs are handed on in batches of this many, kept small on the stack.
constexpr std::size_t glyph_batch = 32;

void block_ttou(sigset_t *before) {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, before);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Input mode, colours, cursor and its place back as the shell expects them. Only
// async-signal-safe calls; SIGTTOU is blocked by the caller, so that a run in a
// background process group is never stopped by its own restore.
void restore_terminal() {
  Console &c = console();
  tty_restore_all();
  if (c.face != terminal) return;
  char bytes[restore_sequence_max];
  write_all(c.term.fd, bytes, restore_sequence(bytes, sizeof bytes, c.way_out_row, c.screen_rows));
}

// The signal's own action ends the run once the terminal is back.
void on_fatal_signal(int sig) {
  block_ttou(nullptr);
  restore_terminal();
  run_fatal_signal_cleanup();
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

void resume() {
  tty_raw_resume();  // a waiting question reads raw again
  console().redraw_wanted = 1;
}

void on_continue(int) {
  const int saved_errno = errno;
  sigset_t before;
  block_ttou(&before);
  resume();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved_errno;
}

// Handlers that change what the screen must show end a read under way, so that
// the wait for a key draws again at once (also after a stop inside the read).
enum class Interrupts : int { restart = SA_RESTART, reads = 0 };

// The action it replaced goes to old, where given.
void install(int sig, void (*handler)(int), Interrupts how = Interrupts::restart,
             struct sigaction *old = nullptr) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sa.sa_flags = static_cast<int>(how);
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, old);
}

void on_resize(int) { console().size_changed = 1; }

// Restores, then stops as the default action would; continues here.
void on_stop(int) {
  const int saved_errno = errno;
  sigset_t before;
  block_ttou(&before);
  restore_terminal();
  signal(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  raise(SIGTSTP);
  install(SIGTSTP, on_stop, Interrupts::reads);
  resume();  // also where no stop came (an orphaned process group)
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved_errno;
}

// A signal ignored at start stays so (a run under nohup): its old action goes back.
// The caller holds the signal meanwhile, so one that came is dropped with it.
void install_unless_ignored(int sig, void (*handler)(int), Interrupts how) {
  struct sigaction old{};
  install(sig, handler, how, &old);
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

void install_handlers() {
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &before);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    install_unless_ignored(sig, on_fatal_signal, Interrupts::restart);
  install_unless_ignored(SIGTSTP, on_stop, Interrupts::reads);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  install(SIGCONT, on_continue, Interrupts::reads);
  install(SIGWINCH, on_resize, Interrupts::reads);
  std::atexit([] { console_finish(); });  // an error exit restores and writes all the same
}

std::vector<std::string> transcript_lines() {
  std::vector<std::string> lines;
  const std::string text = screen_transcript(console().model);
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at + 1));
  }
  return lines;
}

std::string lines_from(const std::vector<std::string> &lines, std::size_t first) {
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) text += lines[i];
  return text;
}

int chosen_show_fd() {
  Console &c = console();
  if (c.show_fd != Console::show_fd_unchosen) return c.show_fd;
  if (tty_same_terminal(STDERR_FILENO, STDIN_FILENO)) c.show_fd = STDERR_FILENO;
  else c.show_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (c.show_fd < 0) c.show_fd = Console::show_fd_nowhere;
  return c.show_fd;
}

// A question is never asked blind: the terminal on standard input sees the rows,
// and a row it was shown that has changed since (the editor's fields) again.
void show_unshown_rows() {
  Console &c = console();
  if (!isatty(STDIN_FILENO) || chosen_show_fd() < 0) return;
  const std::vector<std::string> lines = transcript_lines();
  std::string text;
  for (std::size_t i = 0; i < c.shown_lines.size() && i < lines.size(); ++i)
    if (lines[i] != c.shown_lines[i]) text += lines[i];
  text += lines_from(lines, c.shown_lines.size());
  write_all(c.show_fd, text.data(), text.size());
  c.shown_lines = lines;
}

// The transcript; where standard output is the terminal that was shown the
// rows already, only the rest.
bool write_transcript() {
  Console &c = console();
  const bool shown_there = c.show_fd >= 0 && tty_same_terminal(STDOUT_FILENO, c.show_fd);
  // All of it, as it stands, unless some lines were shown there.
  if (!shown_there || c.shown_lines.empty()) return write_stdout(screen_transcript(c.model));
  return write_stdout(lines_from(transcript_lines(), c.shown_lines.size()));
}

// Too small for a panel from now on: the terminal is given back, and the rest
// of the run goes on as without one, what it already shows counting as shown.
void leave_terminal() {
  Console &c = console();
  face_close(c.term, c.model, c.way_out_row);
  c.face = headless;
  c.show_fd = STDOUT_FILENO;
  c.shown_lines = transcript_lines();
}

// The model's rows moved; the system's rows move with them.
void move_rows(int from_row) { console().row_offset += console().model.y - from_row; }

// The terminal's size again: a resize while a question waited places the next
// panel on the new size. The model follows the terminal's rows as terminals
// keep them; where the terminal answers, it is asked where its cursor now is
// (a taller window pulls rows from the scrollback) and the rows move to match.
void follow_terminal_size(bool learn_cursor) {
  Console &c = console();
  if (c.face != terminal) return;
  int rows = 0, cols = 0;
  if (!terminal_size(c.term.fd, rows, cols)) return;
  if (!terminal_holds_panel(rows, cols)) {
    leave_terminal();
    return;
  }
  const bool signalled = c.size_changed != 0;
  c.size_changed = 0;
  if (rows == c.model.rows && !signalled) return;
  face_flush(c.term, c.model);
  int from_row = c.model.y;
  screen_resize(c.model, rows);
  move_rows(from_row);
  int row = 0, col = 0;
  if (learn_cursor && c.terminal_answers && cursor_report_ask(row, col)) {
    from_row = c.model.y;
    screen_shift(c.model, row - c.model.y);
    move_rows(from_row);
  }
  c.term.x = c.term.y = c.term.attr = -1;
  note_position(c);
}

// After a stop the terminal was others': every row again, on its size now.
void redraw_if_continued() {
  Console &c = console();
  if (!c.redraw_wanted || c.face != terminal || !tty_in_foreground(c.term.fd)) return;
  c.redraw_wanted = 0;
  follow_terminal_size(false);
  if (c.face == terminal) face_redraw(c.term, c.model);
}

// Before a wait for a key and when a signal came during one.
void follow_terminal() {
  redraw_if_continued();
  if (console().size_changed) follow_terminal_size(true);
}

void open_terminal(int rows) {
  Console &c = console();
  c.term = TerminalFace{};
  c.term.fd = STDOUT_FILENO;
  const char *no_colour = std::getenv("NO_COLOR");
  c.term.colour = no_colour == nullptr || *no_colour == '\0';
  screen_clear(c.model, rows);
  c.row_offset = 0;
  int row = rows, col = 1;
  // Keys waiting are the next reader's: asking would read them first.
  const bool keys_waiting = cursor_report_keys_waiting();
  const bool position_known = !keys_waiting && cursor_report_ask(row, col);
  c.terminal_answers = keys_waiting || position_known;
  screen_goto(c.model, 1, c.model.rows);
  if (position_known) {
    screen_goto(c.model, col > c.model.cols ? c.model.cols : col, row > c.model.rows ? c.model.rows : row);
    c.term.x = c.model.x, c.term.y = c.model.y;
  }
}

}  // namespace

void gotoxy(int x, int y) {
  Console &c = console();
  screen_goto(c.model, x, y + c.row_offset);
  note_position(c);
}
int wherex() { return console().model.x; }
int wherey() { return console().model.y - console().row_offset; }
void textattr(int a) { console().model.attr = static_cast<unsigned char>(a); }
void putch(int c) {
  const Glyph g{cp437_cell(c)};
  put_glyphs(std::span(&g, 1));
}

void putch_times(int c, int count) {
  std::array<Glyph, glyph_batch> batch;
  batch.fill(Glyph{cp437_cell(c)});
  for (; count > 0; count -= static_cast<int>(batch.size()))
    put_glyphs(std::span(batch).first(std::min(batch.size(), static_cast<std::size_t>(count))));
}

void cputs(const char *s) {
  std::array<Glyph, glyph_batch> batch;
  std::size_t n = 0;
  for (std::string_view rest = s; !rest.empty();) {
    rest.remove_prefix(take_glyph(rest, batch[n++]));
    if (n == batch.size() || rest.empty()) put_glyphs(std::span(batch).first(n)), n = 0;
  }
}

void cprintf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = vformat_text(fmt, args);
  va_end(args);
  cputs(text.c_str());
}

void _setcursortype(int t) {
  Console &c = console();
  c.model.cursor_shape = t;
  if (c.face == terminal) face_cursor_shape(c.term, t);
}

void stdout_newlines(int count) {
  Console &c = console();
  follow_terminal_size(true);
  for (int i = 0; i < count; ++i) {
    const bool scrolled = screen_newline(c.model);
    if (scrolled) note_scroll(c);
    if (c.face == terminal) face_newline(c.term, c.model, scrolled);
  }
  note_position(c);
}

void console_flush() {
  Console &c = console();
  follow_terminal();
  if (c.face == terminal) face_flush(c.term, c.model);
  if (c.face == headless) show_unshown_rows();
}

void console_after_signal() {
  Console &c = console();
  follow_terminal();
  if (c.face == terminal) face_flush(c.term, c.model);
}

void console_start() {
  Console &c = console();
  screen_clear(c.model, default_screen_rows);
  c.finished = false;
  install_handlers();  // before the terminal is first put in raw mode
  int rows = 0, cols = 0;
  const bool usable = terminal_face_usable() && terminal_size(STDOUT_FILENO, rows, cols) &&
                      terminal_holds_panel(rows, cols);
  c.face = usable ? terminal : headless;
  if (c.face == terminal) open_terminal(rows);
  note_position(c);
}

bool console_finish() {
  Console &c = console();
  if (c.finished) return true;
  c.finished = true;
  bool written = true;
  redraw_if_continued();
  if (c.face == terminal) face_close(c.term, c.model, c.way_out_row);
  if (c.face == headless) {
    signal(SIGPIPE, SIG_IGN);  // a reader gone is a failed write, reported as such
    written = write_transcript();
  }
  cursor_report_finish();  // a late answer is read here, never by the shell
  tty_restore_all();
  // Some file systems report a failed write only at the close.
  if (c.face != model_only && close(STDOUT_FILENO) != 0 && errno != EINTR && written) {
    note_failure(errno);
    written = false;
  }
  return written;
}

void console_use_model(int rows) {
  Console &c = console();
  c.face = model_only;
  screen_clear(c.model, rows);
  c.row_offset = 0;
  c.last_drawn_row = 0;
  note_position(c);
}

const Screen &console_screen() { return console().model; }
