// Why a call on the journal's files failed, as the user is told it: the reason
// is taken at the call that failed and handed back with its result, up to the
// run's end (a failing run's line on standard error).
#pragma once

#include <string>

// Not the host's: a lock given up after its wait, because another run holds it.
constexpr int failure_lock_held = -1;
// Not the host's: a failure told in a text of its own (Reason::told).
constexpr int failure_told = -2;
// Not the host's: the folder has no call that puts a new file in place only
// while the name is free (neither a no-replace rename nor a link).
constexpr int failure_no_exclusive_place = -3;

struct Reason {
  int err = 0;       // the host's errno or one of the codes above; 0: nothing failed
  std::string told;  // for failure_told: what is told
};

inline Reason host_reason(int err) { return Reason{err, {}}; }
// A failure that a text tells: a lock that cannot be had, named with what keeps it.
inline Reason told_reason(std::string text) { return Reason{failure_told, std::move(text)}; }

// The reason as the user is told it: the host's text, or one of our own.
std::string failure_text(const Reason &why);

