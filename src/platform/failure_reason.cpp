/*
 * Holds one errno for the whole process until overwritten or cleared.
 */
#include "platform/failure_reason.h"

namespace {
int last_errno = 0;
}

void note_failure(int err) { last_errno = err; }
int last_failure() { return last_errno; }
void clear_failure() { last_errno = 0; }
