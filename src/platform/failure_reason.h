// The reason the host gave for the last call on the journal's files that failed,
// kept so that a failing run can say why (a failing run's line on standard error).
#pragma once

#include <string>

// Not the host's: a lock given up after its wait, because another run holds it.
constexpr int failure_lock_held = -1;
// Not the host's: a failure told in a text of its own (note_failure_text).
constexpr int failure_told = -2;
// Not the host's: the folder has no call that puts a new file in place only
// while the name is free (neither a no-replace rename nor a link).
constexpr int failure_no_exclusive_place = -3;

// Keeps errno of a call that failed; the latest failure wins.
void note_failure(int err);
// 0 when no call has failed since the last clear.
int last_failure();
void clear_failure();
// Notes a failure that a text tells (failure_told): a lock that cannot be had,
// named with what keeps it.
void note_failure_text(const std::string &text);
// The reason as the user is told it: the host's text, or one of our own.
std::string failure_text(int err);
