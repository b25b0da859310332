#include "platform/cursor_report.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/config.h"
#include "platform/terminal_face.h"
#include "platform/tty_mode.h"
#include "platform/write_all.h"
#include "platform/wait.h"

namespace {

constexpr char position_question[] = "\x1b[6n";
// The shape question, and the position behind it: every terminal answers that.
constexpr char shape_question[] = "\x1bP$q q\x1b\\\x1b[6n";
// Linux 6.2 and later may allow giving input back only to CAP_SYS_ADMIN.
constexpr char give_back_switch[] = "/proc/sys/dev/tty/legacy_tiocsti";
constexpr int highest_shape = 6;  // DECSCUSR's shapes are 0 to 6

enum Match { not_an_answer, answer_begun, position_answer, reply_answer };

// "ESC [ digits ; digits R"
Match position_match(const char *t, std::size_t n) {
  switch (position_text(std::string_view(t + 2, n - 2))) {
    case PositionText::whole: return position_answer;
    case PositionText::begun: return answer_begun;
    default: return not_an_answer;
  }
}

// "ESC P", printable bytes, "ESC \"
Match reply_match(const char *t, std::size_t n) {
  for (std::size_t i = 2; i < n; ++i) {
    const char c = t[i];
    if (c == '\x1b') {
      if (i + 1 == n) return answer_begun;
      return t[i + 1] == '\\' && i + 2 == n ? reply_answer : not_an_answer;
    }
    if (c < 0x20 || c > 0x7e || i - 2 >= reply_body_max) return not_an_answer;
  }
  return answer_begun;
}

// How far the text is the beginning of an answer. Signal-safe.
Match answer_match(const char *t, std::size_t n) {
  if (n >= 1 && t[0] != '\x1b') return not_an_answer;
  if (n < 2) return answer_begun;
  if (t[1] == '[') return position_match(t, n);
  if (t[1] == 'P') return reply_match(t, n);
  return not_an_answer;
}

void take_answer(ReportScan &s, const std::string &text, Match m) {
  if (m == reply_answer) {
    const int shape = shape_of_reply(std::string_view(text).substr(2, text.size() - 4));
    if (shape != shape_not_reported) s.shape = shape;
    return;
  }
  s.row = std::atoi(text.c_str() + 2);
  s.col = std::atoi(text.c_str() + text.find(';') + 1);
  --s.due;
}

int waiting_bytes(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// A late answer is still awaited this long after the last question.
Deadline late_answers_due(const CursorReport &r) {
  return Deadline{r.asked_at_ms + cursor_report_late_ms};
}

// One byte of the terminal's input, or -1 when none came by the deadline.
// Signal-safe.
int read_one(int fd, Deadline d) {
  const int b = read_byte_by(fd, d, false);
  return b >= 0 ? b : -1;
}

// The controlling terminal, opened once and kept open.
bool open_tty(CursorReport &r) {
  if (r.tty_fd < 0) r.tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return r.tty_fd >= 0;
}

// What read does, with the terminal raw for a moment (false when it could not
// be made raw) and its mode as it was afterwards.
template <class Read>
bool raw_for_a_moment(CursorReport &r, const Read &read) {
  const bool was_wanted = tty_raw_wanted(*r.modes, r.tty_fd);
  const bool raw = tty_raw_begin(*r.modes, r.tty_fd);
  read();
  if (!was_wanted) tty_raw_end(*r.modes, r.tty_fd);
  return raw;
}

// No answer is awaited any more: the terminal leaves the raw mode that a
// question put it in.
void stop_awaiting(CursorReport &r) {
  r.outstanding = 0;
  if (r.raw_is_ours) tty_raw_end(*r.modes, r.tty_fd);
  r.raw_is_ours = false;
}

bool give_back(CursorReport &r);

// Every answer due has come.
void finish_answers(CursorReport &r) {
  // Keys that nobody here reads are the shell's: back at once, in order,
  // while the terminal is still raw.
  if (!r.keys_are_input) give_back(r);
  stop_awaiting(r);
}

void scan_byte(CursorReport &r, char c) {
  const int due = r.scan.due;
  scan_report_bytes(r.scan, &c, 1);
  if (r.scan.due < due) r.ever_answered = true;
  if (r.outstanding && r.scan.due == 0) finish_answers(r);
}

// Never a byte past the last answer due: what follows it is someone else's.
void read_until_answered(CursorReport &r, int wait_ms) {
  const Deadline deadline = deadline_in(wait_ms);
  while (r.outstanding) {
    const int b = read_one(r.tty_fd, deadline);
    if (b < 0) return;
    scan_byte(r, char(b));
  }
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

// A byte that the terminal's mode now makes a signal (a Ctrl-C typed after
// Ctrl-V, or in a mode without signals) would be sent to this very run: it is
// dropped. Signal-safe.
bool signals_when_given(const termios &mode, char c) {
  if (!(mode.c_lflag & ISIG) || c == char(_POSIX_VDISABLE)) return false;
  return c == char(mode.c_cc[VINTR]) || c == char(mode.c_cc[VQUIT]) || c == char(mode.c_cc[VSUSP]);
}

// The bytes, pushed into the terminal's input one by one as if typed now.
// Signal-safe.
bool push_input(const CursorReport &r, const char *bytes, std::size_t size) {
#ifdef TIOCSTI
  termios mode{};
  const bool known = tcgetattr(r.tty_fd, &mode) == 0;
  for (std::size_t i = 0; i < size; ++i) {
    char c = bytes[i];
    if (known && signals_when_given(mode, c)) continue;
    if (ioctl(r.tty_fd, TIOCSTI, &c) != 0) return false;
  }
  return true;
#else
  (void)bytes;
  return size == 0;
#endif
}

bool ask(CursorReport &r, const char *question, std::size_t size, int wait_ms) {
  if (!open_tty(r) || !tty_in_foreground(r.tty_fd)) return false;
  if (!r.outstanding) r.raw_is_ours = !tty_raw_wanted(*r.modes, r.tty_fd);
  if (!tty_raw_begin(*r.modes, r.tty_fd)) return false;
  r.keys_are_input = tty_same_terminal(STDIN_FILENO, r.tty_fd);
  if (!r.outstanding) r.scan.partial.clear();
  r.asked_at_ms = monotonic_ms();
  ++r.scan.due;
  r.outstanding = 1;
  write_all(r.tty_fd, question, size);
  read_until_answered(r, wait_ms);
  return !r.outstanding;  // else awaited further, without echo
}

// Up to the terminal's own input buffer: more could not go back.
void hold(CursorReport &r, std::string_view bytes) {
  std::string &held = r.held;
  held.append(bytes.substr(0, held_keys_max - std::min(held.size(), held_keys_max)));
}

}  // namespace

PositionText position_text(std::string_view text) {
  int part = 0;  // 0 row digits, 1 column digits
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9' && digits < std::size_t(position_digits_max)) ++digits;
    else if (c == ';' && part == 0 && digits > 0) part = 1, digits = 0;
    else if (c == 'R' && part == 1 && digits > 0 && i + 1 == text.size()) return PositionText::whole;
    else return PositionText::none;
  }
  return PositionText::begun;
}

void scan_report_bytes(ReportScan &s, const char *data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (s.due == 0 || (s.partial.empty() && data[i] != '\x1b')) {
      s.keys += data[i];
      continue;
    }
    s.partial += data[i];
    // What cannot become an answer is keys, up to the next Esc that might.
    while (!s.partial.empty() && answer_match(s.partial.data(), s.partial.size()) == not_an_answer) {
      const std::size_t next = s.partial.find('\x1b', 1);
      s.keys += s.partial.substr(0, next);
      s.partial.erase(0, next);
    }
    const Match m = s.partial.empty() ? not_an_answer : answer_match(s.partial.data(), s.partial.size());
    if (m == position_answer || m == reply_answer) {
      take_answer(s, s.partial, m);
      s.partial.clear();
    }
  }
}

int shape_of_reply(std::string_view body) {
  // "1 $ r", or "0 $ r" from older terminals that swapped the two, then the
  // shape's parameter and the question's " q".
  if (body.size() < 3 || (body[0] != '0' && body[0] != '1') || body.substr(1, 2) != "$r")
    return shape_not_reported;
  std::string_view value = body.substr(3);
  if (!value.ends_with(" q")) return shape_not_reported;
  value.remove_suffix(2);
  if (value.empty() || value.size() > 2) return shape_not_reported;
  int shape = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return shape_not_reported;
    shape = shape * 10 + (c - '0');
  }
  return shape <= highest_shape ? shape : shape_not_reported;
}

bool cursor_report_keys_waiting(CursorReport &r) {
  if (!open_tty(r) || !tty_in_foreground(r.tty_fd)) return false;
  // A line typed but not yet ended counts too: it shows only outside line mode.
  bool waiting = false;
  const bool raw = raw_for_a_moment(r, [&] { waiting = waiting_bytes(r.tty_fd) > 0; });
  return raw && waiting;
}

bool cursor_report_ask(CursorReport &r, int &row, int &col, int wait_ms) {
  if (!ask(r, position_question, sizeof position_question - 1, wait_ms)) return false;
  row = r.scan.row, col = r.scan.col;
  return true;
}

void cursor_report_ask_shape(CursorReport &r, int wait_ms) {
  if (r.shape_asked) return;
  r.shape_asked = true;
  ask(r, shape_question, sizeof shape_question - 1, wait_ms);
}

int cursor_report_shape(const CursorReport &r) { return r.scan.shape; }
bool cursor_report_shape_asked(const CursorReport &r) { return r.shape_asked; }

void cursor_report_drain(CursorReport &r, int wait_ms) {
  if (!r.outstanding) return;
  if (wait_ms < 0) wait_ms = ms_left(late_answers_due(r));
  read_until_answered(r, wait_ms);
  // An answer half read is read whole, so that no part of it is taken for keys.
  if (r.outstanding && !r.scan.partial.empty()) read_until_answered(r, esc_timeout_ms);
}

bool cursor_report_outstanding(const CursorReport &r) { return r.outstanding != 0; }
bool cursor_report_may_answer(const CursorReport &r) {
  return r.ever_answered || (r.outstanding && ms_left(late_answers_due(r)) > 0);
}

void cursor_report_seen(CursorReport &r) {
  if (!r.outstanding) return;
  r.ever_answered = true;
  if (--r.scan.due <= 0) {
    r.scan.due = 0;
    finish_answers(r);
  }
}

void cursor_report_reply_seen(CursorReport &r, std::string_view body) {
  const int shape = shape_of_reply(body);
  if (shape != shape_not_reported) r.scan.shape = shape;
}

int cursor_report_next_key(CursorReport &r) {
  if (!r.keys_are_input || r.keys_given >= r.scan.keys.size()) return -1;
  return static_cast<unsigned char>(r.scan.keys[r.keys_given++]);
}

void cursor_report_hold_keys(CursorReport &r, std::string_view first) {
  hold(r, first);
  if (r.keys_are_input) {
    hold(r, std::string_view(r.scan.keys).substr(std::min(r.keys_given, r.scan.keys.size())));
    r.keys_given = r.scan.keys.size();
  }
  // In the background they are the shell's to read; reading would stop the run.
  if (!isatty(STDIN_FILENO) || !tty_in_foreground(STDIN_FILENO)) return;
  // A paste arrives in pieces: what comes right behind the waiting bytes is
  // held with them, up to a bound that an endless stream cannot stretch.
  const Deadline until = deadline_in(paste_quiet_ms);
  for (int wait = 0;; wait = std::min(esc_timeout_ms, ms_left(until))) {
    const int b = read_one(STDIN_FILENO, deadline_in(wait));
    if (b < 0) return;
    if (!r.outstanding || !r.keys_are_input) {
      hold(r, std::string(1, char(b)));
      continue;
    }
    scan_byte(r, char(b));  // an answer among them is taken out
    hold(r, std::string_view(r.scan.keys).substr(r.keys_given));
    r.keys_given = r.scan.keys.size();
  }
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

bool give_back(CursorReport &r) {
  std::string bytes = std::move(r.held);
  r.held.clear();
  if (r.keys_given < r.scan.keys.size()) bytes += r.scan.keys.substr(r.keys_given);
  r.keys_given = r.scan.keys.size();
  if (bytes.empty()) return true;
  // Where they cannot go back, what came after them is not touched either.
  if (!open_tty(r) || !terminal_input_can_be_given_back()) return false;
  // What came after them goes back behind them. It is read raw, so that nothing
  // of it is changed or echoed twice.
  raw_for_a_moment(r, [&] {
    for (int count = waiting_bytes(r.tty_fd); count > 0; --count) {
      const int b = read_one(r.tty_fd, deadline_in(0));
      if (b < 0) break;
      bytes += char(b);
    }
  });
  return push_input(r, bytes.data(), bytes.size());
}

}  // namespace

bool cursor_report_finish(CursorReport &r) {
  cursor_report_drain(r, -1);
  if (r.outstanding) stop_awaiting(r);  // never answered: the terminal gets its mode back
  return give_back(r);
}

void cursor_report_end_at_signal(CursorReport &r) {
  char text[reply_body_max + 8];
  char keys[held_keys_max];
  std::size_t n = 0, kept = 0;
  // The main flow waits in a read when a signal comes: what it holds of a
  // half-read answer is whole.
  if (r.outstanding) n = std::min(r.scan.partial.size(), sizeof text);
  std::copy_n(r.scan.partial.data(), n, text);
  const Deadline deadline = late_answers_due(r);
  for (int due = r.outstanding ? r.scan.due : 0; due > 0 && r.tty_fd >= 0;) {
    const int b = read_one(r.tty_fd, deadline);
    if (b < 0) break;
    text[n++] = char(b);
    while (n > 0 && answer_match(text, n) == not_an_answer) {  // keys, up to the next Esc
      std::size_t next = 1;
      while (next < n && text[next] != '\x1b') ++next;
      for (std::size_t i = 0; i < next && kept < sizeof keys; ++i) keys[kept++] = text[i];
      std::copy(text + next, text + n, text);
      n -= next;
    }
    const Match m = n == 0 ? not_an_answer : answer_match(text, n);
    if (m == position_answer) --due;
    if (m == position_answer || m == reply_answer) n = 0;
  }
  r.outstanding = 0;
  tty_restore_all(*r.modes);
  if (kept > 0 && terminal_input_can_be_given_back()) push_input(r, keys, kept);
}
