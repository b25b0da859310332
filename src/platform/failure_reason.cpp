#include "platform/failure_reason.h"

#include <cstring>

#include "platform/platform.h"

void note_failure(int err) { platform().reasons.last_errno = err; }
int last_failure() { return platform().reasons.last_errno; }
void clear_failure() { platform().reasons.last_errno = 0; }

void note_failure_text(const std::string &text) {
  platform().reasons.told = text;
  note_failure(failure_told);
}

std::string failure_text(int err) {
  if (err == failure_lock_held) return "another run holds the lock";
  if (err == failure_told) return platform().reasons.told;
  if (err == failure_no_exclusive_place)
    return "the folder can neither rename nor link a new file into place";
  return std::strerror(err);
}
