#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/cursor_report.h"
#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/tty_mode.h"
#include "platform/wait.h"

namespace {

// The keys are the console's: getch is one of its calls.
Console &console() { return platform().console; }

// Scripted keys never wait: once the bytes are used up the input has ended.
int script_next_byte(Keys &k) {
  if (k.script_pos >= k.script.size()) return end_of_input;
  return static_cast<unsigned char>(k.script[k.script_pos++]);
}

void take_answers(CursorReport &r, KeyDecoder &d);

// Keys typed before the terminal's cursor report came first, in order; a signal
// (a resize, a continue) may have brought more of them. Answers the decoder met
// so far count at once: a resize during the wait may ask again.
int stdin_next_byte(Console &c, int timeout_ms) {
  take_answers(c.report, c.keys.decoder);
  const Deadline deadline = deadline_in(timeout_ms);
  // A resize or a continue that comes while a byte is read is seen at the next
  // look, one that comes while the read waits ends the wait; both only between
  // keys, so that no sequence is cut in two by what the screen does about them.
  // (A stop's own signals stay unblocked: a background read must stop.)
  const bool between_keys = timeout_ms < 0;
  sigset_t wake, before;
  sigemptyset(&wake);
  sigaddset(&wake, SIGWINCH);
  sigaddset(&wake, SIGCONT);
  sigprocmask(SIG_BLOCK, &wake, &before);
  int b = after_signal;
  while (b == after_signal) {
    b = cursor_report_next_key(c.report);
    if (b >= 0) break;
    if (between_keys && console_has_signal_work()) {
      console_after_signal();
      b = after_signal;
      continue;
    }
    b = fd_next_byte(STDIN_FILENO, ms_left(deadline), between_keys ? console_after_signal : nullptr,
                     &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return b;
}

// What the decoder swallowed of the terminal's answers goes where it is awaited.
void take_answers(CursorReport &r, KeyDecoder &d) {
  for (; d.position_reports > 0; --d.position_reports) cursor_report_seen(r);
  if (d.reply_seen) cursor_report_reply_seen(r, d.reply);
  d.reply_seen = false;
}

// Keys typed before the question was shown are not its answer: the byte the
// decoder read ahead, and all that waits, are held for the shell.
void hold_keys_typed_before(CursorReport &r, KeyDecoder &d) {
  std::string first;
  if (d.pending_byte >= 0) first += char(d.pending_byte);
  d.pending_byte = nothing_pending;
  cursor_report_hold_keys(r, first);
}

int next_code(Console &c) {
  Keys &k = c.keys;
  if (!k.decoder.next_byte)  // no script given
    k.decoder.next_byte = [&c](int timeout_ms) { return stdin_next_byte(c, timeout_ms); };
  // The second code of an extended key is already known, the input has ended,
  // or the keys are a script: no wait.
  if (k.decoder.pending_code >= 0 || k.decoder.ended || k.scripted) return next_key(k.decoder);
  cursor_report_drain(c.report, 0);
  k.decoder.terminal = isatty(STDIN_FILENO);
  // Raw first: once the screen shows it is ready, a key typed is read raw, never
  // echoed.
  const bool raw = tty_raw_begin(c.modes, STDIN_FILENO);
  if (console_question_is_new() && raw) hold_keys_typed_before(c.report, k.decoder);
  console_flush();
  // From the terminal's background the read would stop the run once a key
  // came; it stops now, the terminal given back first (the stop's handler),
  // so that the shell's prompt is not written over the question meanwhile.
  if (raw && tty_in_background(STDIN_FILENO)) raise(SIGTTIN);
  const int code = next_key(k.decoder);
  take_answers(c.report, k.decoder);
  console_wait_ended();
  // While a late cursor report is awaited the terminal stays without echo.
  if (raw && !cursor_report_outstanding(c.report)) tty_raw_end(c.modes, STDIN_FILENO);
  return code;
}

}  // namespace

int getch() {
  Console &c = console();
  const int code = next_code(c);
  c.keys.last_was_end = code == end_of_input;
  return code;
}

bool input_has_ended() { return console().keys.last_was_end; }

void keys_script(const std::string &bytes) {
  Keys &k = console().keys;
  k.script = bytes;
  k.script_pos = 0;
  k.scripted = true;
  k.decoder = KeyDecoder{[&k](int) { return script_next_byte(k); }};
  k.last_was_end = false;
}
