// Waits that poll: a monotonic clock in milliseconds, deadlines on it, a pause
// that grows, and one byte of a descriptor awaited until a deadline, so that a
// wait for another run or for a key has its bound without a timer signal. All
// of it is async-signal-safe.
#pragma once

#include <signal.h>

long monotonic_ms();
void pause_ms(long ms);
// The pause after one of pause ms: twice as long, at most 50 ms.
long next_pause(long pause);

// A moment on the monotonic clock to wait until, or none: a wait without limit.
struct Deadline {
  long at_ms = -1;  // of monotonic_ms; -1: none
};
// The deadline ms from now; none for a negative ms.
Deadline deadline_in(long ms);
// What is left of it, in ms: 0 once it has passed, -1 for none (poll's timeouts).
int ms_left(Deadline d);

// What read_byte_by gives besides a byte (0 to 255); the key decoder's byte
// sources give the same (key_decoder.h).
constexpr int byte_ended = -1;        // the descriptor ended, or its poll or read failed
constexpr int byte_timed_out = -2;    // none came before the deadline
constexpr int byte_interrupted = -3;  // a signal came (only when the caller stops for one)

// The next byte of fd, awaited with poll until the deadline. A signal during the
// wait or the read ends it with byte_interrupted where stop_at_signal, and is
// waited through otherwise. With wait_mask, the signal mask during the wait
// alone (ppoll): signals the caller blocks come only while it waits.
int read_byte_by(int fd, Deadline d, bool stop_at_signal, const sigset_t *wait_mask = nullptr);
