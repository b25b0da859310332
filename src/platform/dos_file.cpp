// The journal's files by their DOS names, over the journal's disk.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/error_line.h"
#include "platform/failure_reason.h"
#include "platform/fatal_signal_cleanup.h"
#include "platform/lock_file.h"
#include "platform/open_rules.h"
#include "platform/platform.h"
#include "platform/wait.h"

namespace {

constexpr int max_reopens = 10;

// While a new file is on its way into place, the signals that end a run wait,
// so none of them leaves the new file behind.
SignalPaths &paths() { return platform().signal_paths; }

void hold_exit_signals() {
  SignalPaths &p = paths();
  sigset_t exits;
  sigemptyset(&exits);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&exits, sig);
  p.signals_held = sigprocmask(SIG_BLOCK, &exits, &p.held_before) == 0;
}

void release_exit_signals() {
  SignalPaths &p = paths();
  if (p.signals_held) sigprocmask(SIG_SETMASK, &p.held_before, nullptr);
  p.signals_held = false;
}

JournalLocks &locks() { return platform().locks; }

bool flock_missing(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

// A flock, or none where the host has none: false only for a lock that could
// not be had (held after the wait, or failing otherwise).
bool flock_or_none(int fd, Lock how, bool *missing) {
  const int failure_before = last_failure();
  *missing = false;
  if (disk().lock(fd, how)) return true;
  if (!flock_missing(last_failure())) return false;
  *missing = true;
  note_failure(failure_before);
  return true;
}

// What is known of the folder that holds path, asked once a run.
const FolderShare &share_at(const std::string &path) {
  JournalLocks &l = locks();
  const std::string folder = folder_of(path);
  if (l.folder.empty() || l.folder != folder) {
    l.share = disk().share_of(path);
    l.folder = folder;
  }
  return l.share;
}

// A run that changes a journal on a mount that loses other machines'
// bookings says so, once; one user on one machine is safe there, so it books.
void tell_of_lossy_folder(const std::string &path) {
  JournalLocks &l = locks();
  if (!share_at(path).whole_file_uploads || l.share_told) return;
  l.share_told = true;
  note_warning(path + " is on a " + l.share.type +
                   " mount, which uploads whole files and keeps no lock across machines: "
                   "bookings made there from other machines can be lost",
               0);
}

// The lock file of the file a name leads to, beside it, so that runs that
// reach one journal by different names or links meet at one lock file; ""
// when the name cannot be followed.
std::string lock_file_for(const std::string &path) {
  const std::string target = disk().resolve(path);
  return target.empty() ? target : lock_file_of(target);
}

// A lock that could not be had says so, not the host's word for the call.
void name_the_lock(int err) {
  if (err == failure_lock_held || err == failure_told) return;
  note_failure_text("its lock cannot be taken: " + failure_text(err));
}

// A descriptor of the record held exclusively goes back to the one that holds
// its flock, the lock file given up, before the lock is taken anew.
void let_go_of_fresh(int *fd) {
  JournalLocks &l = locks();
  if (*fd < 0 || *fd != l.io_fd) return;
  disk().close(l.io_fd);
  if (!l.lock_file.empty()) give_up_lock_file(l.lock_file);
  *fd = l.flock_fd;
  l.io_fd = l.flock_fd = -1;
  l.lock_file.clear();
}

// Under an exclusive lock the file is read and written through a descriptor
// opened after the lock was taken: a client's cache (FUSE) answers reads of
// one opened before with the bytes of before another machine's booking.
bool hold_fresh(int *fd, const std::string &path, int flags, const std::string &lock_file) {
  const int fresh = disk().open(path, flags);
  if (fresh < 0) return false;
  JournalLocks &l = locks();
  l.io_fd = fresh;
  l.flock_fd = *fd;
  l.lock_file = lock_file;
  *fd = fresh;
  return true;
}

// The flock, then where it may not reach every machine (or the host has
// none) the lock file, then the check that the name still leads to the file.
bool lock_at(int *fd, const std::string &path, int flags, Lock how) {
  let_go_of_fresh(fd);
  const long deadline = monotonic_ms() + platform().disk.lock_wait_ms;
  for (int reopens = 0;; ++reopens) {
    bool missing = false;
    if (!flock_or_none(*fd, how, &missing)) {
      name_the_lock(last_failure());
      break;
    }
    const bool local_only = missing || !share_at(path).flock_reaches_all;
    if (how == Lock::shared) locks().shared_may_tear = local_only;
    std::string lock_file;
    if (how == Lock::exclusive) {
      tell_of_lossy_folder(path);
      if (local_only) lock_file = lock_file_for(path);
      if (local_only && lock_file.empty()) name_the_lock(last_failure());
      if (local_only && (lock_file.empty() || !take_lock_file(lock_file, deadline))) break;
    }
    const Where where = disk().still_at(*fd, path);
    if (where == Where::same &&
        (how != Lock::exclusive || hold_fresh(fd, path, flags, lock_file)))
      return true;
    if (!lock_file.empty()) give_up_lock_file(lock_file);
    if (where != Where::replaced || reopens == max_reopens) break;
    disk().close(*fd);
    *fd = disk().open(path, flags);
    if (*fd < 0) return false;
  }
  disk().close(*fd);
  *fd = -1;
  return false;
}

// The old file of a replacement, locked: none is fine, one that is there but
// cannot be opened is not. It is opened for writing, as an exclusive lock on
// NFS needs; a file that may not be written is not replaced behind its
// owner's back, just as it could not be truncated in place.
bool lock_old_file(Replacement &r) {
  r.old_fd = disk().open(r.target, O_RDWR);
  if (r.old_fd < 0 && errno == ENOENT) {
    clear_failure();  // a new journal replaces nothing
    return true;
  }
  if (r.old_fd < 0 && errno != EACCES) return false;
  if (!r.over_old) {
    r.appeared = true;  // the caller asks before any journal is replaced
    return false;
  }
  return r.old_fd >= 0 && lock_at(&r.old_fd, r.target, O_RDWR, Lock::exclusive);
}

// Where the folder has neither a no-replace rename nor a link (rclone), the new
// journal is made under its own name, exclusively: its lock file first, which
// keeps out the bookings of every machine until the file is whole, then its
// flock, for the runs here.
bool create_in_place(Replacement &r) {
  const long deadline = monotonic_ms() + platform().disk.lock_wait_ms;
  const std::string lock_file = lock_file_of(r.target);
  if (!take_lock_file(lock_file, deadline)) return false;
  const int fd = disk().open(r.target, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) {
    r.appeared = errno == EEXIST;
    give_up_lock_file(lock_file);
    return false;
  }
  bool missing = false;
  if (!flock_or_none(fd, Lock::exclusive, &missing) || !disk().write_at(fd, r.bytes, 0) ||
      !disk().sync(fd)) {
    const int cause = last_failure();
    disk().close(fd);
    disk().remove(r.target);
    give_up_lock_file(lock_file);
    note_failure(cause);
    return false;
  }
  // The temporary goes, closed before it is removed.
  disk().close(r.new_fd);
  if (!r.temp.empty()) disk().remove(r.temp);
  r.temp.clear();
  keep_at_fatal_signal();
  r.new_fd = fd;
  r.lock_file = lock_file;
  return true;
}

}  // namespace

int journal_open(const std::string &dos_name, int flags) {
  return disk().open(dos_to_host(dos_name), flags);
}

int journal_open_at(const std::string &dos_name, int flags, std::string *host_path) {
  dos_syntax_to_host(dos_name, *host_path);
  const int fd = disk().open(*host_path, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  std::string matched = dos_to_host(dos_name);
  if (matched == *host_path) return fd;
  *host_path = std::move(matched);
  const int matched_fd = disk().open(*host_path, flags);
  if (matched_fd >= 0) clear_failure();  // the name as written was no failure
  return matched_fd;
}

int journal_open_to_append(const std::string &dos_name, bool *created) {
  const std::string path = dos_to_host(dos_name);
  // Readable too where the mode allows, so that its end can be mended.
  const int append = O_RDWR | O_APPEND;
  *created = false;
  int fd = disk().open(path, append);
  if (fd < 0 && errno == EACCES) fd = disk().open(path, O_WRONLY | O_APPEND);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = disk().open(path, append | O_CREAT | O_EXCL);
  *created = fd >= 0;
  // A link whose target is not there yet: the target is made, as by any append.
  if (fd < 0 && errno == EEXIST) fd = disk().open(path, append | O_CREAT);
  if (fd >= 0) clear_failure();  // a missing file was no failure
  return fd;
}

bool journal_lock(int *fd, const std::string &dos_name, int flags, Lock how) {
  return lock_at(fd, dos_to_host(dos_name), flags, how);
}

bool journal_lock_at(int *fd, const std::string &host_path, int flags, Lock how) {
  return lock_at(fd, host_path, flags, how);
}

bool journal_close(int fd) {
  JournalLocks &l = locks();
  if (fd < 0 || fd != l.io_fd) return disk().close(fd);
  const bool closed = disk().close(fd);
  const int failure = last_failure();
  if (!l.lock_file.empty()) give_up_lock_file(l.lock_file);
  disk().close(l.flock_fd);
  l.io_fd = l.flock_fd = -1;
  l.lock_file.clear();
  note_failure(failure);
  return closed;
}

bool shared_lock_may_miss_writers() { return locks().shared_may_tear; }

void pause_before_reread(int attempt) { pause_ms(attempt < 6 ? 1L << attempt : 50); }

bool write_all_at(int fd, std::span<const unsigned char> bytes, long offset) {
  return disk().write_at(fd, bytes, offset);
}

long read_at(int fd, std::span<unsigned char> bytes, long offset) {
  return disk().read_at(fd, bytes, offset);
}

long append_once(int fd, std::span<const char> bytes) { return disk().append(fd, bytes); }
bool flush_to_disk(int fd) { return disk().sync(fd); }
bool truncate_to(int fd, long length) { return disk().truncate(fd, length); }
long size_of(int fd) { return disk().size(fd); }
bool unlock(int fd) {
  bool missing = false;
  return flock_or_none(fd, Lock::unlock, &missing);
}
bool remove_file(const std::string &dos_name) { return disk().remove(dos_to_host(dos_name)); }
bool close_file(int fd) { return disk().close(fd); }

bool name_fits(const std::string &dos_name) {
  const std::string path = dos_to_host(dos_name);
  const long limit = disk().name_limit(path);
  const std::size_t slash = path.rfind('/');
  const std::size_t length = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  if (limit < 0 || length <= std::size_t(limit)) return true;
  note_failure(ENAMETOOLONG);
  return false;
}

bool replacement_begin(const std::string &dos_name, Replacement &r) {
  r.target = disk().resolve(dos_to_host(dos_name));
  if (r.target.empty()) return false;
  tell_of_lossy_folder(r.target);
  if (!lock_old_file(r)) return false;
  disk().remove_stale_temporaries(r.target);
  hold_exit_signals();
  r.new_fd = disk().open_temporary(r.target, &r.temp);
  // Should a signal still get through, its handler removes a named new file.
  if (!r.temp.empty()) remove_at_fatal_signal(r.temp.c_str());
  bool missing = false;  // without flock a temporary is never taken for a stale one
  if (r.new_fd < 0 || !flock_or_none(r.new_fd, Lock::exclusive, &missing)) return false;
  return r.old_fd < 0 || disk().keep_owner(r.old_fd, r.new_fd);
}

bool replacement_write(Replacement &r, std::span<const unsigned char> bytes) {
  r.bytes.assign(bytes.begin(), bytes.end());
  return disk().write_at(r.new_fd, bytes, 0) && disk().sync(r.new_fd);
}

bool replacement_commit(Replacement &r) {
  // Without an old file locked, a journal that appeared meanwhile is not replaced
  // unseen: runs may already be booking into it.
  const bool placed = disk().replace(r.new_fd, r.temp, r.target, r.old_fd >= 0) ||
                      (r.old_fd < 0 && last_failure() == failure_no_exclusive_place &&
                       create_in_place(r));
  if (!placed) {
    r.appeared = r.appeared || (r.old_fd < 0 && last_failure() == EEXIST);
    return false;
  }
  r.renamed = true;
  // A rename takes the temporary's name along; a link leaves it, to be removed
  // once the file is closed.
  struct stat st;
  if (r.temp.empty() || !disk().stat_name(r.temp, &st)) {
    r.temp.clear();
    keep_at_fatal_signal();
  }
  // The new name is durable only once the folder itself is on the disk.
  return disk().sync_folder(r.target);
}

bool replacement_end(Replacement &r) {
  bool ok = true;
  // A new file written in place gives up its lock file before its flock.
  if (!r.lock_file.empty()) give_up_lock_file(r.lock_file);
  if (r.new_fd >= 0) ok = disk().close(r.new_fd) || !r.renamed;
  // Closed before it is removed: a share that uploads a file when it is
  // closed would bring it back.
  if (!r.temp.empty()) disk().remove(r.temp);
  keep_at_fatal_signal();
  if (r.old_fd >= 0) journal_close(r.old_fd);
  release_exit_signals();
  r = Replacement{};
  return ok;
}
