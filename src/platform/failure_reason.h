// The reason the host gave for the last call on the journal's files that failed,
// kept so that a failing run can say why (a failing run's line on standard error).
#pragma once

// Keeps errno of a call that failed; the latest failure wins.
void note_failure(int err);
// 0 when no call has failed since the last clear.
int last_failure();
void clear_failure();
