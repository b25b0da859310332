// The console operations the system relies on: a colour text screen of 80 columns,
// 1-based positions, key input without echo. All act on one screen model that is
// mirrored onto the terminal (standard output a terminal) or kept as a virtual
// screen whose transcript is written at exit (standard output not a terminal).
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/cursor_report.h"
#include "platform/failure_reason.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/terminal_face.h"
#include "platform/tty_mode.h"

// The console's state: the screen model behind every console operation, the
// face that mirrors it, and the terminal it is read from (its modes, its
// answers, its keys). Signal handlers restore the terminal from it: what they
// read is volatile sig_atomic_t or written only before they can run.
struct Console {
  enum Face : int { model_only, headless, terminal };

  Console() { report.modes = &modes; }  // the cursor report sets the same modes raw
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  Screen model = make_screen(default_screen_rows);
  TerminalFace term;
  volatile sig_atomic_t face = model_only;
  bool finished = false;
  // Asked where its cursor is, the terminal may answer: it did at the start, or
  // keys were waiting then (see also cursor_report_may_answer).
  bool terminal_answers = false;
  // The system's rows as it placed them: its row r is the model's row r + row_offset
  // once the terminal moved its rows (a resize pulled rows from its scrollback or
  // pushed them into it), so what it draws lands on the rows that hold its fields.
  int row_offset = 0;

  // Where a way out leaves the cursor (column 1 below the last panel), kept up to
  // date for the signal handlers.
  volatile sig_atomic_t last_drawn_row = 0;  // the lowest row written to; 0 for none
  volatile sig_atomic_t way_out_row = 0;
  volatile sig_atomic_t screen_rows = default_screen_rows;
  volatile sig_atomic_t stopped = 0;        // stopped by its own handler since the last look
  volatile sig_atomic_t size_changed = 0;   // the terminal was resized

  // The screen moved on (a panel's newlines) since the last key was read: the
  // next wait for a key shows a new question.
  bool question_new = true;
  // Bracketed paste is wanted while a key is awaited; where it is on now (-1: off).
  bool paste_wanted = false;
  volatile sig_atomic_t paste_fd = -1;

  // Headless with a terminal on standard input: where the rows are shown before a
  // wait, and how many transcript lines were.
  static constexpr int show_fd_unchosen = -2;  // not looked for yet
  static constexpr int show_fd_nowhere = -1;   // no terminal could be opened
  int show_fd = show_fd_unchosen;
  std::vector<std::string> shown_lines;  // as the terminal was shown them

  TerminalModes modes;  // of standard input and the controlling terminal
  CursorReport report;
  Keys keys;
};

void gotoxy(int x, int y);   // a position off the screen is ignored
int wherex();
int wherey();
void textattr(int a);        // foreground + 16 * background (+128 blink)
void putch(int c);           // one code page 437 character
void putch_times(int c, int count);  // as count putch: a panel's blank rows
void cputs(const char *s);   // a UTF-8 text; unsafe bytes shown as the placeholder
void cprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void _setcursortype(int t);  // a CursorShape
// Newlines written to standard output: each moves the cursor to column 1 of the
// next row, scrolling on the last row.
void stdout_newlines(int count);

// The screen moved on since the last key was read (a panel came): the next wait
// shows a new question, whose answer is only what is typed after it. Asked once.
bool console_question_is_new();
// Called before any wait for a key: writes what the terminal face holds back and
// puts the cursor in place, with bracketed paste on where keys come from a
// terminal; headless with a terminal on standard input, shows that terminal the
// rows it has not seen, so no question is asked blind.
void console_flush();
// A wait for a key was interrupted by a signal: after a stop and a continue, what
// it waits on is drawn again below the terminal's cursor.
void console_after_signal();
// A signal left the wait something to follow: a resize, or a continue now that
// the run is in the terminal's foreground.
bool console_has_signal_work();
// The wait for a key has ended: bracketed paste off.
void console_wait_ended();

// Program start and end: choose the terminal or headless face (a terminal too
// small for a panel counts as none), ask the terminal where the cursor is, and
// make sure the terminal is restored on every way out, signals included.
void console_start();
// Headless: write the transcript. Terminal: restore input mode, colours, cursor.
// Then closes standard output; false (the reason in why) when the transcript
// could not be written or the close failed. Once finished, it does nothing.
bool console_finish(Reason &why);

// For tests: a fresh headless model of the given height that writes nothing at exit.
void console_use_model(int rows = 25);
const Screen &console_screen();
