#include "platform/cursor_report.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/config.h"
#include "platform/platform.h"
#include "platform/terminal_face.h"
#include "platform/tty_mode.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char position_question[] = "\x1b[6n";
// Linux 6.2 and later may allow giving input back only to CAP_SYS_ADMIN.
constexpr char give_back_switch[] = "/proc/sys/dev/tty/legacy_tiocsti";

CursorReport &report() { return platform().cursor_report; }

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

int waiting_bytes(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// One byte of the terminal's input, or -1 when none came within wait_ms.
int read_one(int wait_ms) {
  CursorReport &r = report();
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{r.tty_fd, POLLIN, 0};
    const int ready = poll(&p, 1, left > 0 ? int(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    unsigned char byte = 0;
    const ssize_t n = read(r.tty_fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

// Never a byte past the answer: what follows it is someone else's.
void read_until_answer(int wait_ms) {
  CursorReport &r = report();
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (!r.scan.found) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int b = read_one(left > 0 ? int(left) : 0);
    if (b < 0) return;
    const char c = char(b);
    scan_report_bytes(r.scan, &c, 1);
  }
}

bool give_back();

void finish_answer() {
  CursorReport &r = report();
  r.outstanding = false;
  // Keys that nobody here reads are the shell's: back at once, in order.
  if (!r.keys_are_input) give_back();
  if (r.raw_is_ours) tty_raw_end(r.tty_fd);
  r.raw_is_ours = false;
}

bool has_sys_admin() {
#ifdef __linux__
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective & CAP_TO_MASK(CAP_SYS_ADMIN)) != 0;
#else
  return false;
#endif
}

// The bytes, pushed into the terminal's input one by one as if typed now.
bool push_input(const std::string &bytes) {
#ifdef TIOCSTI
  for (char c : bytes)
    if (ioctl(report().tty_fd, TIOCSTI, &c) != 0) return false;
  return true;
#else
  return bytes.empty();
#endif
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

bool cursor_report_keys_waiting() {
  CursorReport &r = report();
  if (r.tty_fd < 0) r.tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (r.tty_fd < 0 || !tty_in_foreground(r.tty_fd)) return false;
  // A line typed but not yet ended counts too: it shows only outside line mode.
  const bool was_wanted = tty_raw_wanted(r.tty_fd);
  if (!tty_raw_begin(r.tty_fd)) return false;
  const bool waiting = waiting_bytes(r.tty_fd) > 0;
  if (!was_wanted) tty_raw_end(r.tty_fd);
  return waiting;
}

bool cursor_report_ask(int &row, int &col) {
  CursorReport &r = report();
  if (r.outstanding) return false;  // the last question is not answered yet
  if (r.tty_fd < 0) r.tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (r.tty_fd < 0 || !tty_in_foreground(r.tty_fd)) return false;
  r.raw_is_ours = !tty_raw_wanted(r.tty_fd);
  if (!tty_raw_begin(r.tty_fd)) return false;
  r.keys_are_input = tty_same_terminal(STDIN_FILENO, r.tty_fd);
  r.scan.found = false;
  r.scan.partial.clear();
  r.asked_at = Clock::now();
  r.outstanding = true;
  write_all(r.tty_fd, position_question, sizeof position_question - 1);
  read_until_answer(cursor_report_timeout_ms);
  if (!r.scan.found) return false;  // awaited further, without echo
  finish_answer();
  row = r.scan.row, col = r.scan.col;
  return true;
}

void cursor_report_drain(int wait_ms) {
  CursorReport &r = report();
  if (!r.outstanding) return;
  if (wait_ms < 0) {
    const auto late = r.asked_at + std::chrono::milliseconds(cursor_report_late_ms);
    wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(late - Clock::now()).count());
  }
  read_until_answer(wait_ms > 0 ? wait_ms : 0);
  // An answer half read is read whole, so that no part of it is taken for keys.
  if (!r.scan.found && !r.scan.partial.empty()) read_until_answer(esc_timeout_ms);
  if (r.scan.found) finish_answer();
}

bool cursor_report_outstanding() { return report().outstanding; }

void cursor_report_seen() {
  if (report().outstanding) finish_answer();
}

int cursor_report_next_key() {
  CursorReport &r = report();
  if (!r.keys_are_input || r.keys_given >= r.scan.keys.size()) return -1;
  return static_cast<unsigned char>(r.scan.keys[r.keys_given++]);
}

bool terminal_input_can_be_given_back() {
  const int fd = open(give_back_switch, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // a system without the switch allows it
  char value = '1';
  const bool read_it = read(fd, &value, 1) == 1;
  close(fd);
  return !read_it || value != '0' || has_sys_admin();
}

namespace {

bool give_back() {
  CursorReport &r = report();
  if (r.tty_fd < 0 || r.keys_given >= r.scan.keys.size()) return true;
  std::string bytes = r.scan.keys.substr(r.keys_given);
  r.keys_given = r.scan.keys.size();
  // Where they cannot go back, what came after them is not touched either.
  if (!terminal_input_can_be_given_back()) return false;
  // What came after them goes back behind them. It is read raw, so that nothing
  // of it is changed or echoed twice.
  const bool was_wanted = tty_raw_wanted(r.tty_fd);
  tty_raw_begin(r.tty_fd);
  for (int count = waiting_bytes(r.tty_fd); count > 0; --count) {
    const int b = read_one(0);
    if (b < 0) break;
    bytes += char(b);
  }
  if (!was_wanted) tty_raw_end(r.tty_fd);
  return push_input(bytes);
}

}  // namespace

bool cursor_report_finish() {
  CursorReport &r = report();
  cursor_report_drain(-1);
  if (r.outstanding) {  // never answered: the terminal gets its mode back
    r.outstanding = false;
    if (r.raw_is_ours) tty_raw_end(r.tty_fd);
    r.raw_is_ours = false;
  }
  return give_back();
}
