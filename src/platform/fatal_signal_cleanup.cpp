/*
 * Keeps one path in static storage, so that the signal handler can unlink it without allocating.
 */
#include "platform/fatal_signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

char path_to_remove[4096];
volatile sig_atomic_t named = 0;

}  // namespace

bool remove_at_fatal_signal(const char *path) {
  named = 0;  // a handler never sees a half-copied name
  const std::size_t n = std::strlen(path);
  // The terminator needs a byte too, so 4095 characters is the longest path kept.
  if (n >= sizeof path_to_remove) return false;
  std::memcpy(path_to_remove, path, n + 1);
  named = 1;
  return true;
}

void keep_at_fatal_signal() { named = 0; }

void run_fatal_signal_cleanup() {
  if (named) unlink(path_to_remove);
  named = 0;
}
