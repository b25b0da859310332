/*
 * Each turn of the read loop measures the wait afresh from a fixed deadline, so signals and empty
 * wake-ups do not stretch it.
 */
#include "platform/wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void pause_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

// From 10 the pauses run 20, 40, 50, 50; a pause of 0 would stay 0.
long next_pause(long pause) { return pause * 2 > 50 ? 50 : pause * 2; }

Deadline deadline_in(long ms) { return Deadline{ms < 0 ? -1 : monotonic_ms() + ms}; }

int ms_left(Deadline d) {
  if (d.at_ms < 0) return -1;
  const long left = d.at_ms - monotonic_ms();
  return left > 0 ? int(left) : 0;
}

int read_byte_by(int fd, Deadline d, bool stop_at_signal, const sigset_t *wait_mask) {
  for (;;) {
    const int wait = ms_left(d);
    pollfd p{fd, POLLIN, 0};
    // Without a deadline wait is -1, which poll takes as it is; ppoll needs a null limit instead
    // of this value.
    const timespec limit{wait / 1000, (wait % 1000) * 1000000L};
    const int ready = wait_mask == nullptr ? poll(&p, 1, wait)
                                           : ppoll(&p, 1, wait < 0 ? nullptr : &limit, wait_mask);
    if (ready == 0) return byte_timed_out;
    unsigned char byte = 0;
    const ssize_t n = ready > 0 ? read(fd, &byte, 1) : -1;  // errno is poll's or read's
    if (n == 1) return byte;
    if (n == 0) return byte_ended;
    if (errno == EINTR) {
      if (stop_at_signal) return byte_interrupted;
      continue;
    }
    // On a non-blocking descriptor another reader may take the byte between poll and read: wait
    // again.
    if (ready > 0 && errno == EAGAIN) continue;
    return byte_ended;
  }
}
