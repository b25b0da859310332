// The terminal's answers to the program's questions, and the keys around them.
// Where the cursor is: "ESC [ 6 n" asked on the controlling terminal (answered
// even when standard input is a pipe), answered with "ESC [ row ; col R". Which
// cursor shape the terminal shows: "ESC P $ q SP q ESC \" (DECRQSS), answered
// "ESC P 1 $ r Ps SP q ESC \" by the terminals that know it; it is always asked
// with the position behind it, whose answer then says that no other is coming.
//
// The terminal's input is read one byte at a time and never past the last
// answer due: what follows it is left for whoever reads next. Over a slow link an
// answer comes late: it is then still awaited, read and thrown away (at each
// wait for a key, before the end, and before a signal ends the run), so it never
// reaches the shell; while it is awaited the terminal stays without echo. Keys
// typed before the answer are the run's, in order, when standard input is that
// terminal; otherwise, and when the run ends without reading them, they go back
// to the terminal's input. Keys that were already waiting when a question was
// shown are held, and go back at the end too.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal_face.h"  // shape_not_reported
#include "platform/tty_mode.h"

// Splits what the terminal sent while answers were due into the answers and the
// keys around them. Fed piece by piece, as the bytes arrive. Once no answer is
// due, every byte is a key.
struct ReportScan {
  std::string partial;  // the start of what may yet be an answer
  std::string keys;     // every other byte, in order
  int due = 0;          // position answers still to come
  int row = 0, col = 0;  // the last position answer
  int shape = shape_not_reported;  // the last shape answer that named one
};
void scan_report_bytes(ReportScan &scan, const char *data, std::size_t size);
// How far text, what follows "ESC [", is a position answer's "row ; col R", each
// number of 1 to position_digits_max digits: none of one, the start of one, or
// one whole. Async-signal-safe.
enum class PositionText { none, begun, whole };
PositionText position_text(std::string_view text);
// The shape a reply to DECRQSS names (what stands between "ESC P" and "ESC \"),
// or shape_not_reported: a reply that says the question was not understood, or
// that names no shape that can be set back, is none.
int shape_of_reply(std::string_view body);

// The questions asked of the terminal, the keys that came around their
// answers, and the keys held for the shell; and the terminal modes it sets
// raw while an answer is awaited, which it shares with the keys' reader.
struct CursorReport {
  TerminalModes *modes = nullptr;
  int tty_fd = -1;              // kept open: its saved mode must stay restorable
  bool keys_are_input = false;  // standard input is this terminal
  volatile sig_atomic_t outstanding = 0;  // answers are due (scan.due of them)
  bool raw_is_ours = false;     // the question put the terminal in raw mode
  long asked_at_ms = 0;         // the last question, on the monotonic clock of platform/wait.h
  ReportScan scan;
  std::size_t keys_given = 0;
  std::string held;             // typed before a question was shown: the shell's
  bool shape_asked = false;
  bool ever_answered = false;   // a position answer came, late or not
};

// Keys wait in the terminal's input already (a pasted line, type-ahead): they
// belong to whoever reads next, so the start does not ask.
bool cursor_report_keys_waiting(CursorReport &r);
// Asks where the cursor is and waits up to wait_ms for every answer due (one of
// an earlier question too); true with the last answer's row and column. False at
// once when there is no controlling terminal or the program is not in its
// foreground.
bool cursor_report_ask(CursorReport &r, int &row, int &col, int wait_ms);
// Asks which cursor shape the terminal shows, waiting up to wait_ms as above;
// what it says is cursor_report_shape(r) from then on. Asked once a run.
void cursor_report_ask_shape(CursorReport &r, int wait_ms);
int cursor_report_shape(const CursorReport &r);
bool cursor_report_shape_asked(const CursorReport &r);
// Reads what came of late answers, waiting at most wait_ms for the rest of them;
// a negative wait_ms waits up to cursor_report_late_ms after the last question.
void cursor_report_drain(CursorReport &r, int wait_ms);
bool cursor_report_outstanding(const CursorReport &r);
// The terminal has answered where its cursor is, late or not, or its answer may
// still be on its way.
bool cursor_report_may_answer(const CursorReport &r);
// The key decoder met a position answer, or a reply string, on standard input.
void cursor_report_seen(CursorReport &r);
void cursor_report_reply_seen(CursorReport &r, std::string_view body);
// The next key byte that came before the answer (standard input being that
// terminal), or -1.
int cursor_report_next_key(CursorReport &r);
// A question is about to be shown: the keys typed before it (first, then those
// read around an answer and not yet used, then every byte waiting on standard
// input and those that come right behind them) are not its answer. They are held
// for the shell.
void cursor_report_hold_keys(CursorReport &r, std::string_view first);
// The end of the run: late answers are awaited up to cursor_report_late_ms after
// the last question, then the held keys and the keys read before the answers and
// not used go back to the terminal's input, ahead of what came after them. False
// when the system does not let a program give input back (those keys are then
// lost).
bool cursor_report_finish(CursorReport &r);
// The same from a handler of a signal that ends the run, which has put the
// screen back already: answers due are awaited and read, the terminal gets its
// modes back, and the keys typed meanwhile go back where the system lets them
// (the held ones are dropped, as the terminal drops its input at Ctrl-C).
// Async-signal-safe.
void cursor_report_end_at_signal(CursorReport &r);
// The system lets this program put bytes into its terminal's input.
bool terminal_input_can_be_given_back();
