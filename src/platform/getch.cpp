#include <unistd.h>

#include <string>

#include "platform/console.h"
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

int stdin_next_byte(int timeout_ms) { return fd_next_byte(STDIN_FILENO, timeout_ms); }

KeyDecoder decoder{stdin_next_byte};

}  // namespace

int getch() {
  // The second code of an extended key is already known: no wait.
  if (decoder.pending_code >= 0 || decoder.ended) return next_key(decoder);
  // Raw first: once the screen shows it is ready, a key typed is read raw, never
  // echoed or taken for a signal.
  bool raw = !scripted && tty_raw_begin(STDIN_FILENO);
  console_flush();
  int code = next_key(decoder);
  if (raw) tty_raw_end(STDIN_FILENO);
  return code;
}

void keys_script(const std::string &bytes) {
  script = bytes;
  script_pos = 0;
  scripted = true;
  decoder = KeyDecoder{script_next_byte};
}
