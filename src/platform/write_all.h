// The one loop that writes bytes whole: a write cut short goes on with the
// rest, one that a signal interrupted is made again.
#pragma once

#include <signal.h>

#include <cstddef>

// Writes all of the bytes: at the offset (pwrite), or for -1 where the
// descriptor stands. False when the descriptor takes no more, with errno saying
// why (EIO when it took nothing and said no more); also when a signal
// interrupted it once *stop_at_signal was set. Async-signal-safe.
bool write_all(int fd, const void *data, std::size_t size, long offset = -1,
               const volatile sig_atomic_t *stop_at_signal = nullptr);
