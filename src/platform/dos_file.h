// The journal's files by their DOS names: opens, locks that wait a bounded time
// and follow a journal that was replaced, writes that reach the disk whole or are
// reported as failed, and the replacement of a whole file. All of it goes through
// the journal's disk (platform/disk.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/disk.h"

// Opens one of the journal's files. -1 on failure.
int journal_open(const std::string &dos_name, int flags);
// The same, giving the host path it was opened by in *host_path for the lock:
// the name as written is opened first, and only when nothing is there is it
// matched without regard to case, so a journal named as it is costs no lookup
// before its open.
int journal_open_at(const std::string &dos_name, int flags, std::string *host_path);

// Opens it for appending, creating it when missing: *created says whether this
// call made it (under its own name, never through a link). -1 on failure.
int journal_open_to_append(const std::string &dos_name, bool *created);

// Takes the lock, then makes sure the descriptor is still the file that the name
// leads to, opening the name again with the flags when the file was replaced
// meanwhile. False when that failed; *fd is then closed and -1.
//
// In a folder where a flock may not reach every machine that books into it
// (a FUSE mount such as sshfs, NFS that keeps flocks locally, cifs with nobrl,
// a file system not known), an exclusive lock also holds the file's lock file
// (platform/lock_file.h), taken after the flock; where the host has no flock
// at all, the lock file alone keeps other runs out, and a shared lock is none.
// Under an exclusive lock *fd is then a descriptor opened after the locks were
// taken, whose reads no cache of before answers; journal_close gives it all up.
bool journal_lock(int *fd, const std::string &dos_name, int flags, Lock how);
// The same for a file opened by journal_open_at, by the host path it gave.
bool journal_lock_at(int *fd, const std::string &host_path, int flags, Lock how);
// Closes a descriptor that journal_lock gave, giving up its locks: the lock file
// first, then the flock. False when the close reported a failure.
bool journal_close(int fd);
// Whether the last shared lock may leave out a writer on another machine (no
// flock here, or one that stays on this machine): a record read under it that
// fails its check may be one half-written, worth reading again afresh.
bool shared_lock_may_miss_writers();
// The pause before such a read again, longer with each attempt.
void pause_before_reread(int attempt);

// Writes all the bytes at the offset; false on any failure or short write.
bool write_all_at(int fd, std::span<const unsigned char> bytes, long offset);
// Bytes read at the offset, -1 on failure.
long read_at(int fd, std::span<unsigned char> bytes, long offset);
// Writes all the bytes at the end as one write: the bytes written, -1 on failure.
long append_once(int fd, std::span<const char> bytes);
bool flush_to_disk(int fd);
bool truncate_to(int fd, long length);
long size_of(int fd);  // -1 on failure
// Gives up a shared lock; a host without flock had none to give up.
bool unlock(int fd);
bool remove_file(const std::string &dos_name);
// Closes the descriptor; false when the close reported a failure.
bool close_file(int fd);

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
// failure is noted (ENAMETOOLONG).
bool name_fits(const std::string &dos_name);

// Readies the replacement of the file of a DOS name: the file it leads to locked
// (when there is one), and a new file beside it, locked, with the old one's
// owner, group and mode. A file the user may not write is not replaced. Unless
// r.over_old, a file of that name is never replaced: when one is found, here or
// when the new file is put in place, r.appeared is set and the call fails.
bool replacement_begin(const std::string &dos_name, Replacement &r);
// Writes the bytes into the new file and flushes it. False when either failed.
bool replacement_write(Replacement &r, std::span<const unsigned char> bytes);
// Renames the new file over the target and flushes the folder. False when
// either failed; renamed tells whether the new file is in place. Where the
// folder can put no new file in place only while the name is free, the new
// file is made under the name itself, exclusively, and written whole under its
// lock (the lock file, where the folder needs one, then the flock), so that no
// booking reads it before it is whole.
bool replacement_commit(Replacement &r);
// Releases both files and their locks; a new file that is not in place is
// removed. False when closing the new file that is in place failed.
bool replacement_end(Replacement &r);
