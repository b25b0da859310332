#include "platform/failure_reason.h"

#include <cstring>

namespace {
int last_errno = 0;
}

void note_failure(int err) { last_errno = err; }
int last_failure() { return last_errno; }
void clear_failure() { last_errno = 0; }

std::string failure_text(int err) {
  if (err == failure_lock_held) return "another run holds the lock";
  return std::strerror(err);
}
