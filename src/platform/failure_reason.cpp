/*
 * Turns a Reason into text, answering our own negative codes first because strerror knows only the
 * host's errno values.
 */
#include "platform/failure_reason.h"

#include <cstring>

std::string failure_text(const Reason &why) {
  if (why.err == failure_lock_held) return "another run holds the lock";
  if (why.err == failure_told) return why.told;
  if (why.err == failure_no_exclusive_place)
    return "the folder can neither rename nor link a new file into place";
  return std::strerror(why.err);
}
