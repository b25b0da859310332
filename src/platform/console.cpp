// The console's screen model, kept in the platform context, behind every console
// operation, mirrored by the face chosen at start: the terminal, the headless
// transcript, or nothing (tests).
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
#include "platform/fatal_signal_cleanup.h"
#include "platform/format_text.h"
#include "platform/platform.h"
#include "platform/terminal_face.h"
#include "platform/tty_mode.h"
#include "platform/write_all.h"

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
void come_back_after_stop();

void put_glyphs(std::span<const Glyph> glyphs) {
  Console &c = console();
  come_back_after_stop();  // a panel drawn in part goes on where the terminal now is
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

// Colours, cursor (its shape, once the block was shown), its place and
// bracketed paste back as the shell expects them. Only async-signal-safe calls;
// SIGTTOU is blocked by the caller, so that a run in a background process group
// is never stopped by its own restore.
void restore_screen() {
  Console &c = console();
  if (c.paste_fd >= 0) write_all(c.paste_fd, paste_mode_off, sizeof paste_mode_off - 1);
  c.paste_fd = -1;
  if (c.face != terminal) return;
  char bytes[restore_sequence_max];
  write_all(c.term.fd, bytes,
            restore_sequence(bytes, sizeof bytes, c.way_out_row, c.screen_rows, c.term.block_shown,
                             cursor_report_shape(c.report)));
}

// The same and the input mode.
void restore_terminal() {
  restore_screen();
  tty_restore_all(console().modes);
}

// The signal's own action ends the run once the terminal is back, and once the
// answers it still owes are read (else the shell would get them), and once the
// journal's new file that is not in place yet is removed.
void on_fatal_signal(int sig) {
  block_ttou(nullptr);
  restore_screen();
  cursor_report_end_at_signal(console().report);  // the input modes back too
  run_fatal_signal_cleanup(platform().journal.at_fatal_signal);
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

void resume() {
  tty_raw_resume(console().modes);  // a waiting question reads raw again
  console().term.continued = 1;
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

// Ctrl-Z, or a read (or under `stty tostop` a write) of the terminal from a
// background process group: restores, then stops as the default action would;
// continues here, ready for the next stop.
void on_stop(int sig) {
  const int saved_errno = errno;
  sigset_t before;
  block_ttou(&before);
  restore_terminal();
  console().stopped = 1;
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
  install(sig, on_stop, Interrupts::reads);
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

constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void install_handlers() {
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : run_ending_signals) sigaddset(&held, sig);
  for (int sig : stop_signals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &before);
  for (int sig : run_ending_signals) install_unless_ignored(sig, on_fatal_signal, Interrupts::restart);
  for (int sig : stop_signals) install_unless_ignored(sig, on_stop, Interrupts::reads);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  install(SIGCONT, on_continue, Interrupts::reads);
  install(SIGWINCH, on_resize, Interrupts::reads);
  // An error exit restores and writes all the same; it has no one left to tell
  // of a failure.
  std::atexit([] {
    Reason ignored;
    console_finish(ignored);
  });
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
bool write_transcript(Reason &why) {
  Console &c = console();
  const bool shown_there = c.show_fd >= 0 && tty_same_terminal(STDOUT_FILENO, c.show_fd);
  // All of it, as it stands, unless some lines were shown there.
  if (!shown_there || c.shown_lines.empty()) return write_stdout(screen_transcript(c.model), why);
  return write_stdout(lines_from(transcript_lines(), c.shown_lines.size()), why);
}

// Of the lines shown, those down to the model's row `row` count as shown still;
// the rows below it are shown again.
void count_shown_up_to(Console &c, int row) {
  const std::size_t kept = c.model.scrolled.size() + static_cast<std::size_t>(row);
  if (kept < c.shown_lines.size()) c.shown_lines.resize(kept);
}

// Too small for a panel from now on: the terminal is given back (the cursor to
// `row`, or left where it is for 0), and the rest of the run goes on as without
// one, what it already shows counting as shown up to the model's row `shown`.
void leave_terminal(int row, int shown) {
  Console &c = console();
  face_close(c.term, c.model, row, cursor_report_shape(c.report));
  c.face = headless;
  c.show_fd = STDOUT_FILENO;
  c.shown_lines = transcript_lines();
  count_shown_up_to(c, shown);
}

// Asked where its cursor is, the terminal answers (at the start, or later).
bool terminal_answers() {
  const Console &c = console();
  return c.terminal_answers || cursor_report_may_answer(c.report);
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
  const bool signalled = c.size_changed != 0;
  c.size_changed = 0;
  int rows = 0, cols = 0;
  if (!terminal_size(c.term.fd, rows, cols)) return;
  if (!terminal_holds_panel(rows, cols)) {
    leave_terminal(c.way_out_row, c.model.rows);
    return;
  }
  if (rows == c.model.rows && !signalled) return;
  face_flush(c.term, c.model);
  int from_row = c.model.y;
  screen_resize(c.model, rows);
  move_rows(from_row);
  // Nothing is drawn until the answer has come, as late as a slow link brings it.
  int row = 0, col = 0;
  if (learn_cursor && terminal_answers() &&
      cursor_report_ask(c.report, row, col, cursor_report_late_ms)) {
    from_row = c.model.y;
    screen_shift(c.model, row - c.model.y);
    move_rows(from_row);
  }
  c.term.x = c.term.y = c.term.attr = -1;
  note_position(c);
}

// The block of drawn rows that ends at the lowest one, when the cursor stands in
// it: the panel that a wait is about (or a drawing under way), which is drawn
// again after a stop.
bool cursor_block(const Console &c, int &top, int &count) {
  const int bottom = c.last_drawn_row;
  if (bottom < 1 || bottom > c.model.rows || c.model.y > bottom) return false;
  top = bottom;
  while (top > 1 && screen_row_drawn(c.model, top - 1)) --top;
  count = bottom - top + 1;
  return c.model.y >= top;
}

// Shown again below the terminal's cursor is what the block holds; as before, a
// question shown again is answered only by what is typed after it.
void show_block_again() {
  if (isatty(STDIN_FILENO)) cursor_report_hold_keys(console().report, "");
}

// After a stop, with the terminal face: nothing the run did not draw is blanked
// or written over (the shell and others wrote there). The terminal is asked
// where its cursor is, and the block the run waits on is drawn below it on the
// terminal's size now; a window too small for a panel gets it as plain text.
void come_back_to_terminal() {
  Console &c = console();
  if (!tty_in_foreground(c.term.fd)) return;  // still in the background: later
  c.term.continued = 0;
  const bool stopped_here = c.stopped != 0;
  c.stopped = 0;
  int rows = 0, cols = 0;
  if (!terminal_size(c.term.fd, rows, cols)) return;
  c.size_changed = 0;
  int top = 0, count = 0;
  const bool waits = cursor_block(c, top, count);
  if (!terminal_holds_panel(rows, cols)) {
    if (waits) show_block_again();
    leave_terminal(0, waits ? top - 1 : c.model.rows);
    return;
  }
  int row = rows, col = 1;  // not known: the last row, where nothing can be written over
  const bool known =
      terminal_answers() && cursor_report_ask(c.report, row, col, cursor_report_late_ms);
  // Continued without a stop of its own (SIGSTOP), and nobody moved the cursor.
  if (!stopped_here && (!known || (rows == c.model.rows && row == c.term.y && col == c.term.x)))
    return;
  row = std::clamp(row, 1, rows);
  if (!waits) count = 0;
  if (count > rows - 1) top += count - (rows - 1), count = rows - 1;
  if (waits) show_block_again();
  const int at = row + 1 - std::max(0, row + count - rows);  // where the newlines make room
  const int from_row = c.model.y;
  screen_keep_rows(c.model, top, count, rows, at);
  if (!waits) screen_goto(c.model, std::clamp(col, 1, c.model.cols), row);
  move_rows(from_row);
  c.last_drawn_row = count > 0 ? at + count - 1 : 0;
  face_draw_below(c.term, c.model, row, at, count, cursor_report_shape(c.report));
  note_position(c);
}

// After a stop, headless with a terminal on standard input: the rows of the
// question are shown to it again.
void come_back_to_shown_rows() {
  Console &c = console();
  if (!isatty(STDIN_FILENO) || !tty_in_foreground(STDIN_FILENO)) return;
  c.term.continued = 0;
  c.stopped = 0;
  int top = 0, count = 0;
  if (!cursor_block(c, top, count)) return;
  show_block_again();
  count_shown_up_to(c, top - 1);
}

void come_back_after_stop() {
  Console &c = console();
  if (!c.term.continued) return;
  if (c.face == terminal) come_back_to_terminal();
  else if (c.face == headless) come_back_to_shown_rows();
}

// Before a wait for a key and when a signal came during one.
void follow_terminal() {
  come_back_after_stop();
  if (console().size_changed) follow_terminal_size(true);
}

// Bracketed paste on while a key is awaited from a terminal, so that a paste
// arrives marked and answers nothing; off when the wait ends. Shells turn it off
// while a command runs, so that is how it is left.
void paste_mode(bool on) {
  Console &c = console();
  c.paste_wanted = on;
  if (on == (c.paste_fd >= 0)) return;
  // No terminal, not ours now, or one that shows escape sequences as text.
  if (on && (!tty_in_foreground(STDIN_FILENO) || !terminal_takes_escapes())) return;
  const bool through_face = c.face == terminal && tty_same_terminal(c.term.fd, STDIN_FILENO);
  const int fd = through_face ? c.term.fd : chosen_show_fd();
  if (fd < 0) return;
  if (through_face) face_paste_mode(c.term, on);
  else if (on) write_all(fd, paste_mode_on, sizeof paste_mode_on - 1);
  else write_all(fd, paste_mode_off, sizeof paste_mode_off - 1);
  c.paste_fd = on ? fd : -1;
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
  const bool keys_waiting = cursor_report_keys_waiting(c.report);
  const bool position_known =
      !keys_waiting && cursor_report_ask(c.report, row, col, cursor_report_timeout_ms);
  c.terminal_answers = keys_waiting || position_known;
  screen_goto(c.model, 1, c.model.rows);
  if (position_known) {
    screen_goto(c.model, col > c.model.cols ? c.model.cols : col, row > c.model.rows ? c.model.rows : row);
    c.term.x = c.model.x, c.term.y = c.model.y;
  }
}

// The screen as the wait for a key shows it, with bracketed paste on: always at
// the start of a wait, after a signal only where it was (a stop turned it off).
void show_for_wait(bool wait_starts) {
  Console &c = console();
  follow_terminal();
  if (wait_starts || c.paste_wanted) paste_mode(true);
  if (c.face == terminal) face_flush(c.term, c.model);
  if (c.face == headless) show_unshown_rows();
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
  if (c.face != terminal) return;
  // The shape the terminal has is learned before the block first replaces it.
  if (t == cursor_solid && !c.term.block_shown && terminal_answers() && terminal_takes_replies())
    cursor_report_ask_shape(c.report, cursor_report_timeout_ms);
  face_cursor_shape(c.term, t, cursor_report_shape(c.report));
}

void stdout_newlines(int count) {
  Console &c = console();
  come_back_after_stop();
  follow_terminal_size(true);
  if (count > 0) c.question_new = true;
  for (int i = 0; i < count; ++i) {
    const bool scrolled = screen_newline(c.model);
    if (scrolled) note_scroll(c);
    if (c.face == terminal) face_newline(c.term, c.model, scrolled);
  }
  note_position(c);
}

bool console_question_is_new() {
  const bool is_new = console().question_new;
  console().question_new = false;
  return is_new;
}

void console_flush() { show_for_wait(true); }

void console_after_signal() { show_for_wait(false); }

void console_wait_ended() { paste_mode(false); }

bool console_has_signal_work() {
  const Console &c = console();
  if (c.face == model_only) return false;
  const int fd = c.face == terminal ? c.term.fd : STDIN_FILENO;
  return (c.face == terminal && c.size_changed) || (c.term.continued && tty_in_foreground(fd));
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

bool console_finish(Reason &why) {
  Console &c = console();
  if (c.finished) return true;
  c.finished = true;
  bool written = true;
  come_back_after_stop();
  paste_mode(false);
  // The shape the terminal had is set back: an answer on its way is awaited.
  if (c.face == terminal && c.term.block_shown && cursor_report_shape_asked(c.report))
    cursor_report_drain(c.report, -1);
  if (c.face == terminal) face_close(c.term, c.model, c.way_out_row, cursor_report_shape(c.report));
  if (c.face == headless) {
    signal(SIGPIPE, SIG_IGN);  // a reader gone is a failed write, reported as such
    written = write_transcript(why);
  }
  cursor_report_finish(c.report);  // a late answer is read here, never by the shell
  tty_restore_all(c.modes);
  // Some file systems report a failed write only at the close.
  if (c.face != model_only && close(STDOUT_FILENO) != 0 && errno != EINTR && written) {
    why = host_reason(errno);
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
