#include "platform/fatal_signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace {

SignalPaths &paths() { return platform().signal_paths; }

}  // namespace

bool remove_at_fatal_signal(const char *path) {
  SignalPaths &p = paths();
  p.named = 0;  // a handler never sees a half-copied name
  const std::size_t n = std::strlen(path);
  if (n >= sizeof p.path_to_remove) return false;
  std::memcpy(p.path_to_remove, path, n + 1);
  p.named = 1;
  return true;
}

void keep_at_fatal_signal() { paths().named = 0; }

void run_fatal_signal_cleanup() {
  SignalPaths &p = paths();
  if (p.named) unlink(p.path_to_remove);
  p.named = 0;
}
