// Terminal key sequences to the DOS codes the system expects, over any byte source
// that can wait for its next byte a limited time.
#pragma once

#include <signal.h>

#include <functional>
#include <string>

#include "platform/key_codes.h"
#include "platform/wait.h"

// A byte source gives what a wait for a byte gives: the source's end is the
// keys' end.
static_assert(byte_ended == end_of_input);
constexpr int no_byte = byte_timed_out;  // nothing came within the wait
constexpr int after_signal = byte_interrupted;  // a signal ended the wait (fd_next_byte with on_signal)
constexpr int nothing_pending = -1;  // no byte or code held for the next call

// The next byte (0 to 255), no_byte once timeout_ms ran out (a negative timeout
// waits without limit), or end_of_input.
using ByteSource = std::function<int(int timeout_ms)>;

struct KeyDecoder {
  ByteSource next_byte;
  // A terminal's keyboard: an Esc with a byte that comes with it (within the Esc
  // wait) is Alt with that key, and gives nothing. From a pipe it is a lone Esc.
  bool terminal = false;
  int pending_byte = nothing_pending;  // read after a lone Esc: the first byte of the next key
  int pending_code = nothing_pending;  // an extended key's scan code, given by the next call
  bool ended = false;     // the source has ended; it is not asked again
  int position_reports = 0;  // cursor position reports that went by (swallowed)
  // A terminal's reply string ("ESC P ... ESC \") went by, swallowed: what it said.
  bool reply_seen = false;
  std::string reply{};
};

// The next DOS code: a character's byte, or 0 and (on the next call) a scan code;
// end_of_input once the source has ended, and on every later call.
int next_key(KeyDecoder &d);

// A byte source over a descriptor: waits with poll and takes a read error for the
// end of input. A signal during the wait or the read calls on_signal and ends the
// wait with after_signal, so the caller can look again at what it holds; without
// on_signal the wait goes on. With wait_mask, the signal mask during the wait
// alone: signals the caller blocks come only while it waits, never unseen
// between its look and the wait.
int fd_next_byte(int fd, int timeout_ms, void (*on_signal)() = nullptr,
                 const sigset_t *wait_mask = nullptr);
