#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/console.h"
#include "platform/cursor_report.h"
#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/tty_mode.h"

namespace {

Keys &keys() { return platform().keys; }

// Scripted keys never wait: once the bytes are used up the input has ended.
int script_next_byte(int) {
  Keys &k = keys();
  if (k.script_pos >= k.script.size()) return end_of_input;
  return static_cast<unsigned char>(k.script[k.script_pos++]);
}

// Keys typed before the terminal's cursor report came first, in order; a signal
// (a resize, a continue) may have brought more of them.
int stdin_next_byte(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int kept = cursor_report_next_key();
    if (kept >= 0) return kept;
    int wait = timeout_ms;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() > 0 ? int(left.count()) : 0;
    }
    const int b = fd_next_byte(STDIN_FILENO, wait, console_after_signal);
    if (b != after_signal) return b;
  }
}

// What the decoder swallowed of the terminal's answers goes where it is awaited.
void take_answers(KeyDecoder &d) {
  for (; d.position_reports > 0; --d.position_reports) cursor_report_seen();
  if (d.reply_seen) cursor_report_reply_seen(d.reply);
  d.reply_seen = false;
}

// Keys typed before the question was shown are not its answer: the byte the
// decoder read ahead, and all that waits, are held for the shell.
void hold_keys_typed_before(KeyDecoder &d) {
  std::string first;
  if (d.pending_byte >= 0) first += char(d.pending_byte);
  d.pending_byte = nothing_pending;
  cursor_report_hold_keys(first);
}

int next_code() {
  Keys &k = keys();
  if (!k.decoder.next_byte) k.decoder.next_byte = stdin_next_byte;  // no script given
  // The second code of an extended key is already known: no wait.
  if (k.decoder.pending_code >= 0 || k.decoder.ended) return next_key(k.decoder);
  if (k.scripted) return next_key(k.decoder);
  cursor_report_drain(0);
  k.decoder.terminal = isatty(STDIN_FILENO);
  // Raw first: once the screen shows it is ready, a key typed is read raw, never
  // echoed.
  const bool raw = tty_raw_begin(STDIN_FILENO);
  if (console_question_is_new() && raw) hold_keys_typed_before(k.decoder);
  console_flush();
  const int code = next_key(k.decoder);
  take_answers(k.decoder);
  console_wait_ended();
  // While a late cursor report is awaited the terminal stays without echo.
  if (raw && !cursor_report_outstanding()) tty_raw_end(STDIN_FILENO);
  return code;
}

}  // namespace

int getch() {
  const int code = next_code();
  keys().last_was_end = code == end_of_input;
  return code;
}

bool input_has_ended() { return keys().last_was_end; }

void keys_script(const std::string &bytes) {
  Keys &k = keys();
  k.script = bytes;
  k.script_pos = 0;
  k.scripted = true;
  k.decoder = KeyDecoder{script_next_byte};
  k.last_was_end = false;
}
