// Where the terminal's cursor is at start: "ESC [ 6 n" asked on the controlling
// terminal (answered even when standard input is a pipe), answered with
// "ESC [ row ; col R". Over a slow link the answer comes late: it is then still
// awaited, read and thrown away (at each wait for a key and before the end), so
// it never reaches the shell; while it is awaited the terminal stays without
// echo. Keys typed before the answer are kept, in order, for getch.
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

// Asks and waits up to cursor_report_timeout_ms; true with the answer's row and
// column. False at once when there is no controlling terminal or the program is
// not in its foreground.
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
