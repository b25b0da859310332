#include "platform/cursor_report.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/config.h"
#include "platform/terminal_face.h"
#include "platform/tty_mode.h"

namespace {

using Clock = std::chrono::steady_clock;

int tty_fd = -1;  // kept open: its saved mode must stay restorable
bool keys_are_input = false;  // standard input is this terminal
bool outstanding = false;
Clock::time_point asked_at;
ReportScan scan;
std::size_t keys_given = 0;

// How far the text is the beginning of "ESC [ digits ; digits R": 0 not at all,
// 1 a beginning, 2 the whole answer.
int report_match(const std::string &text) {
  if (text.size() >= 1 && text[0] != '\x1b') return 0;
  if (text.size() >= 2 && text[1] != '[') return 0;
  int part = 0;  // 0 row digits, 1 column digits
  std::size_t digits = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9' && digits < 6) ++digits;
    else if (c == ';' && part == 0 && digits > 0) part = 1, digits = 0;
    else if (c == 'R' && part == 1 && digits > 0 && i + 1 == text.size()) return 2;
    else return 0;
  }
  return 1;
}

void parse_answer(ReportScan &s, const std::string &text) {
  s.row = std::atoi(text.c_str() + 2);
  s.col = std::atoi(text.c_str() + text.find(';') + 1);
  s.found = true;
}

void finish_answer() {
  outstanding = false;
  tty_raw_end(tty_fd);
}

void read_available(int wait_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (!scan.found) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{tty_fd, POLLIN, 0};
    const int ready = poll(&p, 1, left > 0 ? int(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char buf[64];
    const ssize_t n = read(tty_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    scan_report_bytes(scan, buf, std::size_t(n));
  }
}

}  // namespace

void scan_report_bytes(ReportScan &s, const char *data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (s.found || (s.partial.empty() && data[i] != '\x1b')) {
      s.keys += data[i];
      continue;
    }
    s.partial += data[i];
    // What cannot become the answer is keys, up to the next Esc that might.
    while (!s.partial.empty() && report_match(s.partial) == 0) {
      const std::size_t next = s.partial.find('\x1b', 1);
      s.keys += s.partial.substr(0, next);
      s.partial.erase(0, next);
    }
    if (!s.partial.empty() && report_match(s.partial) == 2) {
      parse_answer(s, s.partial);
      s.partial.clear();
    }
  }
}

bool cursor_report_ask(int &row, int &col) {
  if (outstanding) return false;  // the last question is not answered yet
  if (tty_fd < 0) tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_fd < 0 || !tty_in_foreground(tty_fd) || !tty_raw_begin(tty_fd)) return false;
  keys_are_input = tty_same_terminal(STDIN_FILENO, tty_fd);
  scan.found = false;
  scan.partial.clear();
  asked_at = Clock::now();
  outstanding = true;
  write_all(tty_fd, "\x1b[6n", 4);
  read_available(cursor_report_timeout_ms);
  if (!scan.found) return false;  // awaited further, without echo
  finish_answer();
  row = scan.row, col = scan.col;
  return true;
}

void cursor_report_drain(int wait_ms) {
  if (!outstanding) return;
  if (wait_ms < 0) {
    const auto late = asked_at + std::chrono::milliseconds(cursor_report_late_ms);
    wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(late - Clock::now()).count());
  }
  read_available(wait_ms > 0 ? wait_ms : 0);
  // An answer half read is read whole, so that no part of it is taken for keys.
  if (!scan.found && !scan.partial.empty()) read_available(esc_timeout_ms);
  if (scan.found) finish_answer();
}

bool cursor_report_outstanding() { return outstanding; }

void cursor_report_seen() {
  if (outstanding) finish_answer();
}

int cursor_report_next_key() {
  if (!keys_are_input || keys_given >= scan.keys.size()) return -1;
  return static_cast<unsigned char>(scan.keys[keys_given++]);
}
