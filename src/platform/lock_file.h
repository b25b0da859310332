// The lock file beside a journal's file, for folders where a flock may stay on
// one machine: made exclusively (O_CREAT|O_EXCL, which the server of a shared
// folder enforces across machines), holding the name of its owner, and removed
// when the owner is done. A lock file whose owner ran on this machine and is
// gone is taken over; one of another machine is waited for, and after the wait
// the user is told which file it is and whose.
#pragma once

#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/failure_reason.h"
#include "platform/wait.h"

// Who holds a lock file, as written in it.
struct LockOwner {
  std::string host;
  std::string boot;       // the boot id of the owner's host
  std::string pid_space;  // its process namespace: a process number means nothing outside it
  long pid = 0;
  long long started = -1;  // the process's start (clock ticks after boot), -1 unknown
  long long since = -1;    // when it took the lock (seconds since 1970), -1 unknown
};

std::string lock_file_text(const LockOwner &owner);
// False when the text names no owner that can be told.
bool parse_lock_file(std::string_view text, LockOwner *owner);

// What a lock file holds and what tells of its owner's process is read
// through the journal's disk.
//
// This run, as a lock file names it.
LockOwner this_run(JournalDisk &disk);
// Whether an owner ran on this machine (owner_here) and its run is gone: its
// host was started again since, or its process ended.
bool owner_gone(JournalDisk &disk, const LockOwner &owner, const LockOwner &here);

// The lock file of a journal's file: its name with ".lock" after it.
std::string lock_file_of(const std::string &path);

// Makes the lock file, waiting for another run's up to the deadline (on the
// monotonic clock of platform/wait.h). False with the reason in why: the lock
// file held after the wait (named, with its owner and age) or not to be made.
bool take_lock_file(JournalDisk &disk, const std::string &lock_path, Deadline deadline,
                    Reason &why);
// Removes it: why it could not be removed, none when it was (or was gone).
Reason give_up_lock_file(JournalDisk &disk, const std::string &lock_path);
