#include "platform/failure_reason.h"

#include <cstring>

#include "platform/platform.h"

void note_failure(int err) { platform().reasons.last_errno = err; }
int last_failure() { return platform().reasons.last_errno; }
void clear_failure() { platform().reasons.last_errno = 0; }

std::string failure_text(int err) {
  if (err == failure_lock_held) return "another run holds the lock";
  return std::strerror(err);
}
