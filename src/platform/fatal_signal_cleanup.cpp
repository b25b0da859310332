/*
 * Naming a file clears the flag, copies the path and sets the flag last; the cleanup unlinks only
 * while it is set.
 */
#include "platform/fatal_signal_cleanup.h"

#include <unistd.h>

#include <cstring>

bool remove_at_fatal_signal(FileToRemove &f, const char *path) {
  f.named = 0;  // a handler never sees a half-copied name
  const std::size_t n = std::strlen(path);
  // 4095 characters still fit; 4096 leave no room for the ending NUL.
  if (n >= sizeof f.path) return false;
  std::memcpy(f.path, path, n + 1);
  f.named = 1;
  return true;
}

void keep_at_fatal_signal(FileToRemove &f) { f.named = 0; }

void run_fatal_signal_cleanup(FileToRemove &f) {
  if (f.named) unlink(f.path);
  f.named = 0;
}
