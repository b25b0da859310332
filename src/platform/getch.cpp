#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/console.h"
#include "platform/cursor_report.h"
#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "platform/tty_mode.h"

namespace {

// Scripted keys never wait: once the bytes are used up the input has ended.
std::string script;
std::size_t script_pos = 0;
bool scripted = false;

int script_next_byte(int) {
  if (script_pos >= script.size()) return end_of_input;
  return static_cast<unsigned char>(script[script_pos++]);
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

KeyDecoder decoder{stdin_next_byte};
bool last_was_end = false;

int next_code() {
  // The second code of an extended key is already known: no wait.
  if (decoder.pending_code >= 0 || decoder.ended) return next_key(decoder);
  if (scripted) return next_key(decoder);
  cursor_report_drain(0);
  decoder.terminal = isatty(STDIN_FILENO);
  // Raw first: once the screen shows it is ready, a key typed is read raw, never
  // echoed.
  const bool raw = tty_raw_begin(STDIN_FILENO);
  console_flush();
  const int code = next_key(decoder);
  if (decoder.position_report) cursor_report_seen();
  decoder.position_report = false;
  // While a late cursor report is awaited the terminal stays without echo.
  if (raw && !cursor_report_outstanding()) tty_raw_end(STDIN_FILENO);
  return code;
}

}  // namespace

int getch() {
  const int code = next_code();
  last_was_end = code == end_of_input;
  return code;
}

bool input_has_ended() { return last_was_end; }

void keys_script(const std::string &bytes) {
  script = bytes;
  script_pos = 0;
  scripted = true;
  decoder = KeyDecoder{script_next_byte};
  last_was_end = false;
}
