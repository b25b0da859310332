// Where the terminal's cursor is: "ESC [ 6 n" asked on the controlling terminal
// (answered even when standard input is a pipe), answered with
// "ESC [ row ; col R". The terminal's input is read one byte at a time and never
// past the answer: what follows it is left for whoever reads next. Over a slow
// link the answer comes late: it is then still awaited, read and thrown away (at
// each wait for a key and before the end), so it never reaches the shell; while
// it is awaited the terminal stays without echo. Keys typed before the answer are
// the run's, in order, when standard input is that terminal; otherwise, and when
// the run ends without reading them, they go back to the terminal's input.
#pragma once

#include <cstddef>
#include <string>

// Splits what the terminal sent while the answer was awaited into the answer and
// the keys around it. Fed piece by piece, as the bytes arrive.
struct ReportScan {
  std::string partial;  // the start of what may yet be the answer
  std::string keys;     // every other byte, in order
  bool found = false;
  int row = 0, col = 0;
};
void scan_report_bytes(ReportScan &scan, const char *data, std::size_t size);

// Keys wait in the terminal's input already (a pasted line, type-ahead): they
// belong to whoever reads next, so the start does not ask.
bool cursor_report_keys_waiting();
// Asks and waits up to cursor_report_timeout_ms; true with the answer's row and
// column. False at once when there is no controlling terminal, the program is
// not in its foreground, or the last question is still unanswered.
bool cursor_report_ask(int &row, int &col);
// Reads what came of a late answer, waiting at most wait_ms for the rest of it;
// a negative wait_ms waits up to cursor_report_late_ms after the question.
void cursor_report_drain(int wait_ms);
bool cursor_report_outstanding();
// The key decoder met the answer on standard input.
void cursor_report_seen();
// The next key byte that came before the answer (standard input being that
// terminal), or -1.
int cursor_report_next_key();
// The end of the run: a late answer is awaited up to cursor_report_late_ms after
// the question, then keys read before it and not used go back to the terminal's
// input, ahead of what came after them. False when the system does not let a
// program give input back (those keys are then lost).
bool cursor_report_finish();
// The system lets this program put bytes into its terminal's input.
bool terminal_input_can_be_given_back();
