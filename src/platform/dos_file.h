// The journal's files by their DOS names: opens, locks that wait a bounded time
// and follow a journal that was replaced, closes that give the locks up, and
// the replacement of a whole file. All of it goes through the journal's disk
// (platform/disk.h), which each call is given with the rest of what the run
// knows of its journal's files (JournalFiles); an open file is read and
// written through that disk itself. A call that fails gives its reason in why,
// the reason of the disk call that failed, or a text of its own for a lock that
// cannot be had; one that succeeds leaves why as it was.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <signal.h>

#include "platform/disk.h"
#include "platform/error_line.h"
#include "platform/fatal_signal_cleanup.h"
#include "platform/scan_disk.h"
#include "platform/share.h"

// The journal's exclusive lock as this run holds it, and what is known of the
// folder it lies in.
struct JournalLocks {
  int io_fd = -1;          // the file as opened after its locks were taken
  int flock_fd = -1;       // the descriptor that holds its flock
  std::string lock_file;   // the lock file held beside it, "" for none
  std::string folder;      // the folder that share tells of, "" while none was asked
  FolderShare share;
  bool share_told = false;      // a folder that loses bookings was named in a warning
  bool shared_may_tear = false;  // the last shared lock may not keep writers out
};

// The signals that end a run, held while a new file goes into place.
struct HeldSignals {
  sigset_t before{};
  bool held = false;
};

// The journal's files as one run reaches them: the disk they go through, how
// long a lock of another run's is awaited, the locks this run holds, the new
// file that a signal ending the run removes and the signals held meanwhile, and
// the warnings of steps that failed once the work was done.
struct JournalFiles {
  JournalDisk *disk = &real_journal_disk();
  // The reads that find a DOS name's file on the host (its folders listed for
  // the name's case), and the track file's scan.
  ScanDisk *reads = &real_scan_disk();
  int lock_wait_ms = lock_wait_limit_ms;
  JournalLocks locks;
  FileToRemove at_fatal_signal;
  HeldSignals exit_signals;
  Warnings warnings;
};

// Opens one of the journal's files. -1 on failure.
int journal_open(JournalFiles &j, const std::string &dos_name, int flags, Reason &why);
// The same, giving the host path it was opened by in *host_path for the lock:
// the name as written is opened first, and only when nothing is there is it
// matched without regard to case, so a journal named as it is costs no lookup
// before its open.
int journal_open_at(JournalFiles &j, const std::string &dos_name, int flags,
                    std::string *host_path, Reason &why);

// Opens it for appending, creating it when missing: *created says whether this
// call made it (under its own name, never through a link). -1 on failure.
int journal_open_to_append(JournalFiles &j, const std::string &dos_name, bool *created,
                           Reason &why);

// Takes the lock on a file that journal_open_at opened, by the host path it
// gave, then makes sure the descriptor is still the file that the path leads
// to, opening the path again with the flags when the file was replaced
// meanwhile. False when that failed; *fd is then closed and -1.
//
// In a folder where a flock may not reach every machine that books into it
// (a FUSE mount such as sshfs, NFS that keeps flocks locally, cifs with nobrl,
// a file system not known), an exclusive lock also holds the file's lock file
// (platform/lock_file.h), taken after the flock; where the host has no flock
// at all, the lock file alone keeps other runs out, and a shared lock is none.
// Under an exclusive lock *fd is then a descriptor opened after the locks were
// taken, whose reads no cache of before answers; journal_close gives it all up.
bool journal_lock_at(JournalFiles &j, int *fd, const std::string &host_path, int flags,
                     Lock how, Reason &why);
// Closes a descriptor of one of the journal's files; one that journal_lock_at gave
// gives up its locks too: the lock file first, then the flock. False when the
// close reported a failure.
bool journal_close(JournalFiles &j, int fd, Reason &why);
// Whether the last shared lock may leave out a writer on another machine (no
// flock here, or one that stays on this machine): a record read under it that
// fails its check may be one half-written, worth reading again afresh.
bool shared_lock_may_miss_writers(const JournalFiles &j);
// The pause before such a read again, longer with each attempt.
void pause_before_reread(int attempt);

// Gives up a shared lock; a host without flock had none to give up.
bool unlock(JournalFiles &j, int fd, Reason &why);
bool remove_file(JournalFiles &j, const std::string &dos_name, Reason &why);

// A whole file written anew beside the old one and renamed over it.
struct Replacement {
  std::string target;  // the file replaced: the name's own, or its link's target
  std::string temp;    // the new file's name; empty while it has none
  int old_fd = -1;     // the file replaced, locked exclusively, when there is one
  int new_fd = -1;     // the new file, locked exclusively
  bool over_old = false;  // the caller asked before replacing a file of that name
  bool appeared = false;  // a file of that name came into being unasked meanwhile
  bool renamed = false;
  std::vector<unsigned char> bytes;  // what the new file holds
  std::string lock_file;  // held while a new file is written in place, "" for none
};

// Whether the file system takes the DOS name's last component; when not, the
// reason is ENAMETOOLONG.
bool name_fits(JournalFiles &j, const std::string &dos_name, Reason &why);

// Readies the replacement of the file of a DOS name: the file it leads to locked
// (when there is one), and a new file beside it, locked, with the old one's
// owner, group and mode. A file the user may not write is not replaced. Unless
// r.over_old, a file of that name is never replaced: when one is found, here or
// when the new file is put in place, r.appeared is set and the call fails.
bool replacement_begin(JournalFiles &j, const std::string &dos_name, Replacement &r, Reason &why);
// Writes the bytes into the new file and flushes it. False when either failed.
bool replacement_write(JournalFiles &j, Replacement &r, std::span<const unsigned char> bytes,
                       Reason &why);
// Renames the new file over the target and flushes the folder. False when
// either failed; renamed tells whether the new file is in place. Where the
// folder can put no new file in place only while the name is free, the new
// file is made under the name itself, exclusively, and written whole under its
// lock (the lock file, where the folder needs one, then the flock), so that no
// booking reads it before it is whole.
bool replacement_commit(JournalFiles &j, Replacement &r, Reason &why);
// Releases both files and their locks; a new file that is not in place is
// removed. False when closing the new file that is in place failed.
bool replacement_end(JournalFiles &j, Replacement &r, Reason &why);
