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

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal_face.h"  // shape_not_reported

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
// The shape a reply to DECRQSS names (what stands between "ESC P" and "ESC \"),
// or shape_not_reported: a reply that says the question was not understood, or
// that names no shape that can be set back, is none.
int shape_of_reply(std::string_view body);

// Keys wait in the terminal's input already (a pasted line, type-ahead): they
// belong to whoever reads next, so the start does not ask.
bool cursor_report_keys_waiting();
// Asks where the cursor is and waits up to wait_ms for every answer due (one of
// an earlier question too); true with the last answer's row and column. False at
// once when there is no controlling terminal or the program is not in its
// foreground.
bool cursor_report_ask(int &row, int &col, int wait_ms);
// Asks which cursor shape the terminal shows, waiting up to wait_ms as above;
// what it says is cursor_report_shape() from then on. Asked once a run.
void cursor_report_ask_shape(int wait_ms);
int cursor_report_shape();
bool cursor_report_shape_asked();
// Reads what came of late answers, waiting at most wait_ms for the rest of them;
// a negative wait_ms waits up to cursor_report_late_ms after the last question.
void cursor_report_drain(int wait_ms);
bool cursor_report_outstanding();
// The terminal has answered where its cursor is, late or not, or its answer may
// still be on its way.
bool cursor_report_may_answer();
// The key decoder met a position answer, or a reply string, on standard input.
void cursor_report_seen();
void cursor_report_reply_seen(std::string_view body);
// The next key byte that came before the answer (standard input being that
// terminal), or -1.
int cursor_report_next_key();
// A question is about to be shown: the keys typed before it (first, then those
// read around an answer and not yet used, then every byte waiting on standard
// input and those that come right behind them) are not its answer. They are held
// for the shell.
void cursor_report_hold_keys(std::string_view first);
// The end of the run: late answers are awaited up to cursor_report_late_ms after
// the last question, then the held keys and the keys read before the answers and
// not used go back to the terminal's input, ahead of what came after them. False
// when the system does not let a program give input back (those keys are then
// lost).
bool cursor_report_finish();
// The same from a handler of a signal that ends the run, which has put the
// screen back already: answers due are awaited and read, the terminal gets its
// modes back, and the keys typed meanwhile go back where the system lets them
// (the held ones are dropped, as the terminal drops its input at Ctrl-C).
// Async-signal-safe.
void cursor_report_end_at_signal();
// The system lets this program put bytes into its terminal's input.
bool terminal_input_can_be_given_back();
