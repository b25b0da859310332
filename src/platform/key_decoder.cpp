#include "platform/key_decoder.h"

#include <signal.h>

#include <string>

#include "platform/config.h"
#include "platform/cursor_report.h"
#include "platform/wait.h"

namespace {

constexpr int esc = key_esc;
// A sequence that gives no key, so the decoder waits for the next one: a value
// of its own, which no reader can take for the end of input.
constexpr int not_known = -4;
static_assert(not_known != end_of_input && not_known != no_byte && not_known != after_signal);
constexpr int wait_forever = -1;  // the wait of a key's first byte has no limit
constexpr std::size_t max_params = 16;  // keys use a few; an endless run is not kept

// What a character of several UTF-8 bytes gives: an extended key that no DOS key
// sends, so that no question and no field takes it.
constexpr int scan_foreign_char = 0;

// A bracketed paste: "ESC [ 200 ~", the pasted bytes, "ESC [ 201 ~".
constexpr char paste_start_params[] = "200";
constexpr char paste_end[] = "\x1b[201~";
constexpr std::size_t paste_end_size = sizeof paste_end - 1;

int read_byte(KeyDecoder &d, int timeout_ms) {
  if (d.ended) return end_of_input;
  int b = d.next_byte(timeout_ms);
  if (b == end_of_input) d.ended = true;
  return b;
}

// The bytes of a sequence come together; one that does not arrive in time ends it.
int sequence_byte(KeyDecoder &d) { return read_byte(d, esc_timeout_ms); }

// Final letters shared by the CSI and SS3 forms.
int letter_key(int final_byte) {
  switch (final_byte) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    default: return not_known;
  }
}

// "ESC [ M" and three coordinate bytes, whatever their values. In the terminal's
// UTF-8 mouse mode a coordinate may be a two-byte character: a byte after a lead
// byte that does not continue it is the next coordinate, or, after the last one,
// the next key. A report cut off by the wait ends there.
void swallow_x10_mouse(KeyDecoder &d) {
  int b = sequence_byte(d);
  for (int unit = 0; unit < 3 && b >= 0; ++unit) {
    const bool lead = b >= 0xc2 && b <= 0xdf;
    b = unit < 2 || lead ? sequence_byte(d) : nothing_pending;
    if (lead && b >= 0x80 && b <= 0xbf) b = unit < 2 ? sequence_byte(d) : nothing_pending;
  }
  if (b >= 0) d.pending_byte = b;
}

// Everything up to the paste's end marker. A paste whose end never comes ends
// where its source goes quiet or ends, so that a lost marker cannot swallow
// every later key.
void swallow_paste(KeyDecoder &d) {
  std::size_t matched = 0;  // how much of the end marker the last bytes were
  while (matched < paste_end_size) {
    const int b = read_byte(d, paste_quiet_ms);
    if (b < 0) return;
    if (b == static_cast<unsigned char>(paste_end[matched])) ++matched;
    else matched = b == esc ? 1 : 0;
  }
}

// "ESC [ n ~": the VT220 and rxvt editing keys, and the Linux console's Home/End.
int tilde_key(const std::string &params) {
  if (params == "1" || params == "7") return scan_home;
  if (params == "4" || params == "8") return scan_end;
  if (params == "2") return scan_insert;
  if (params == "3") return scan_delete;
  return not_known;
}

// After "ESC [": parameter bytes, intermediate bytes, one final byte. A byte that
// fits none of them ends the sequence unread and is the next key.
int read_csi(KeyDecoder &d) {
  int b = sequence_byte(d);
  if (b == '[') {  // the Linux console's function keys: "ESC [ [ A" to "ESC [ [ E"
    sequence_byte(d);
    return not_known;
  }
  std::string params;
  bool intermediates = false, too_long = false;
  while (b >= 0x30 && b <= 0x3f) {
    if (params.size() < max_params) params += char(b);
    else too_long = true;  // read on to its end, but it gives no key
    b = sequence_byte(d);
  }
  while (b >= 0x20 && b <= 0x2f) {
    intermediates = true;
    b = sequence_byte(d);
  }
  if (b < 0x40 || b > 0x7e) {
    if (b >= 0) d.pending_byte = b;
    return not_known;
  }
  if (intermediates || too_long) return not_known;
  if (b == 'M' && params.empty()) {
    swallow_x10_mouse(d);
    return not_known;
  }
  // The terminal's answer to a cursor position question.
  if (b == 'R' && position_text(params + 'R') == PositionText::whole) ++d.position_reports;
  if (b == '~' && params == paste_start_params) {
    swallow_paste(d);
    return not_known;
  }
  if (b == '~') return tilde_key(params);
  if (params.empty() || params == "1") return letter_key(b);
  return not_known;
}

// After "ESC P" from a terminal: a reply string up to "ESC \\" (what the
// terminal says of its settings), swallowed whole. One cut off by the wait ends
// there; an Esc that ends it otherwise begins nothing, and its byte is the next
// key.
void read_reply_string(KeyDecoder &d) {
  std::string body;
  for (int b = sequence_byte(d); b >= 0; b = sequence_byte(d)) {
    if (b != esc) {
      if (body.size() < reply_body_max) body += char(b);
      continue;
    }
    b = sequence_byte(d);
    if (b == '\\') {
      d.reply_seen = true;
      d.reply = body;
    } else if (b >= 0) {
      d.pending_byte = b;
    }
    return;
  }
}

// After "ESC O": one final byte.
int read_ss3(KeyDecoder &d) {
  int b = sequence_byte(d);
  return b < 0 ? not_known : letter_key(b);
}

// After an Esc: a sequence's scan code, not_known, or esc for a lone Esc.
int read_after_esc(KeyDecoder &d) {
  int b = sequence_byte(d);
  if (b == '[') return read_csi(d);
  if (b == 'O') return read_ss3(d);
  if (b < 0) return esc;
  if (b == 'P' && d.terminal) {
    read_reply_string(d);
    return not_known;
  }
  if (!d.terminal) {
    d.pending_byte = b;
    return esc;
  }
  if (b != esc) return not_known;  // Alt with a key
  // Two Escs together: Alt with a key sequence gives nothing; alone, they are
  // one Esc, the safe key wherever it is read.
  b = sequence_byte(d);
  if (b == '[' || b == 'O') {
    if (b == '[') read_csi(d);
    else read_ss3(d);
    return not_known;
  }
  if (b >= 0) d.pending_byte = b;
  return esc;
}

// UTF-8: how many bytes follow a lead byte (0 for a byte that leads nothing),
// and the range the first of them must lie in (no overlong forms, no surrogates,
// nothing above U+10FFFF).
struct Utf8Lead {
  int follow = 0;
  int low = 0x80, high = 0xbf;
};
Utf8Lead utf8_lead(int b) {
  if (b >= 0xc2 && b <= 0xdf) return {1};
  if (b == 0xe0) return {2, 0xa0, 0xbf};
  if (b == 0xed) return {2, 0x80, 0x9f};
  if (b >= 0xe1 && b <= 0xef) return {2};
  if (b == 0xf0) return {3, 0x90, 0xbf};
  if (b >= 0xf1 && b <= 0xf3) return {3};
  if (b == 0xf4) return {3, 0x80, 0x8f};
  return {};
}

// After a lead byte: true when its character followed (whole, or cut short after
// a first right byte), which is one key; false when the lead stands alone and
// keeps the byte rule. A byte that continues nothing is the next key.
bool read_utf8_rest(KeyDecoder &d, const Utf8Lead &lead) {
  for (int i = 0; i < lead.follow; ++i) {
    const int b = sequence_byte(d);
    const bool fits = i == 0 ? b >= lead.low && b <= lead.high : b >= 0x80 && b <= 0xbf;
    if (!fits) {
      if (b >= 0) d.pending_byte = b;
      return i > 0;
    }
  }
  return true;
}

// A zero byte announces an extended key as on DOS: the next byte, unchanged, is
// its scan code. So any DOS code can be given, also through a pipe.
int read_dos_pair(KeyDecoder &d) {
  int scan = read_byte(d, wait_forever);
  if (scan >= 0) d.pending_code = scan;
  return 0;
}

}  // namespace

int next_key(KeyDecoder &d) {
  if (d.pending_code >= 0) {
    int code = d.pending_code;
    d.pending_code = nothing_pending;
    return code;
  }
  for (;;) {
    int b = d.pending_byte;
    d.pending_byte = nothing_pending;
    if (b < 0) b = read_byte(d, wait_forever);
    if (b == end_of_input) return end_of_input;
    if (b == 0) return read_dos_pair(d);
    if (b == 127 || b == key_backspace) return key_backspace;
    if (b == '\n' || b == key_enter) return key_enter;
    const Utf8Lead lead = utf8_lead(b);
    if (lead.follow > 0 && read_utf8_rest(d, lead)) {
      d.pending_code = scan_foreign_char;
      return 0;
    }
    if (b != esc) return b;
    int scan = read_after_esc(d);
    if (scan == esc) return esc;
    if (scan != not_known) {
      d.pending_code = scan;
      return 0;
    }
    // An unknown sequence gives nothing: wait for the next key.
  }
}

int fd_next_byte(int fd, int timeout_ms, void (*on_signal)(), const sigset_t *wait_mask) {
  const int b = read_byte_by(fd, deadline_in(timeout_ms), on_signal != nullptr, wait_mask);
  if (b == after_signal) on_signal();
  return b;
}
