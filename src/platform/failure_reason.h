// The reason the host gave for the last call on the journal's files that failed,
// kept so that a failing run can say why (a failing run's line on standard error).
#pragma once

#include <string>

// Not the host's: a lock given up after its wait, because another run holds it.
constexpr int failure_lock_held = -1;

// Keeps errno of a call that failed; the latest failure wins.
void note_failure(int err);
// 0 when no call has failed since the last clear.
int last_failure();
void clear_failure();
// The reason as the user is told it: the host's text, or one of our own.
std::string failure_text(int err);
