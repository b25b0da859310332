// The journal's files on the disk: every call that the binary log and the text
// log make goes through this one interface, which the code that uses it is
// given (JournalFiles), so that a test can see the order of the calls and make
// any one of them fail. The track file's scan reads through one of its own
// (scan_disk.h).
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>

#include "platform/failure_reason.h"
#include "platform/share.h"

enum class Lock { shared, exclusive, unlock };

// Whether a descriptor is still the file that its name leads to.
enum class Where { same, replaced, failed };

// Whether a look at a name follows a symbolic link to its target.
enum class Links { kept, followed };

// A wait for another run's lock gives up after this long.
constexpr int lock_wait_limit_ms = 30000;

class JournalDisk {
 public:
  virtual ~JournalDisk() = default;
  // A call that fails says why in why: the host's reason, or one of those of
  // failure_reason.h. One that succeeds leaves why as it was.
  //
  // Opens a journal's file by its host path: a regular file only (a symbolic
  // link counts as its target), and in a sticky folder that others may write
  // never a file or link that belongs to another user. -1 on failure. An
  // exclusive create (O_CREAT | O_EXCL) that fails while a file of that name
  // is there fails with EEXIST, whatever the host said (sshfs says EPERM).
  virtual int open(const std::string &path, int flags, Reason &why) = 0;
  // The path of the regular file that a name leads to through its links (the
  // name itself when nothing is there); empty when a link may not be followed.
  virtual std::string resolve(const std::string &path, Reason &why) = 0;
  // A new, empty file in the folder of path that no other run can know of:
  // unnamed where the file system allows (*name left empty), else created
  // exclusively under an unpredictable name. -1 on failure.
  virtual int open_temporary(const std::string &path, std::string *name, Reason &why) = 0;
  // Bytes read, -1 on failure.
  virtual long read_at(int fd, std::span<unsigned char> bytes, long offset, Reason &why) = 0;
  // All of the bytes or false.
  virtual bool write_at(int fd, std::span<const unsigned char> bytes, long offset, Reason &why) = 0;
  // One write at the end: the bytes written, -1 on failure; a short write
  // gives its reason too (the file size limit, or a full disk).
  virtual long append(int fd, std::span<const char> bytes, Reason &why) = 0;
  // As the file system has it now: a share's cached size is asked for afresh
  // where the host can. -1 on failure.
  virtual long size(int fd, Reason &why) = 0;
  virtual bool sync(int fd, Reason &why) = 0;
  virtual bool truncate(int fd, long length, Reason &why) = 0;
  // Waits at most wait_ms for a lock another run holds (then the reason is
  // failure_lock_held). A file system without flock fails with ENOLCK,
  // EOPNOTSUPP or ENOSYS.
  virtual bool lock(int fd, Lock how, int wait_ms, Reason &why) = 0;
  virtual Where still_at(int fd, const std::string &path, Reason &why) = 0;
  // The new file gets the owner and group of the one it replaces, where the run
  // may set them, and its permissions.
  virtual bool keep_owner(int old_fd, int new_fd, Reason &why) = 0;
  // The temporary file (by its name, or the unnamed one by its descriptor)
  // takes the place of path; unless over_old, only while no file has that name
  // (EEXIST), and where the folder has no call for that, the reason is
  // failure_no_exclusive_place. A named temporary linked into place keeps its
  // name too, for the caller to remove once it is closed.
  virtual bool replace(int fd, const std::string &temp, const std::string &path, bool over_old,
                       Reason &why) = 0;
  virtual bool sync_folder(const std::string &path, Reason &why) = 0;  // the folder that holds path
  virtual bool remove(const std::string &path, Reason &why) = 0;
  // The descriptor is gone either way; false when the close reported a failure.
  virtual bool close(int fd, Reason &why) = 0;
  // What these look at is no file of the journal, so they give no reason.
  // The longest file name the folder that holds path allows; -1 when it has no
  // limit or cannot say.
  virtual long name_limit(const std::string &path) = 0;
  // Removes the temporary files that killed creates left in the folder of path;
  // one that a running create holds is left alone.
  virtual void remove_stale_temporaries(const std::string &path) = 0;
  // What kind of folder holds path, as far as its locks go.
  virtual FolderShare share_of(const std::string &path) = 0;
  // The name's stat: of the name itself (a link kept), or of what its links
  // lead to; false when it cannot be had.
  virtual bool stat_name(const std::string &path, Links links, struct stat *st) = 0;
  // Up to bytes.size() bytes from the start of a regular file, never through a
  // link: how many, -1 on failure.
  virtual long read_whole(const std::string &path, std::span<char> bytes) = 0;
};

// The host's disk; it holds nothing of its own, each call goes to the host.
JournalDisk &real_journal_disk();
