// The journal's files by their DOS names, over the journal's disk.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/error_line.h"
#include "platform/fatal_signal_cleanup.h"
#include "platform/lock_file.h"
#include "platform/open_rules.h"
#include "platform/wait.h"

namespace {

constexpr int max_reopens = 10;

// While a new file is on its way into place, the signals that end a run wait,
// so none of them leaves the new file behind.
void hold_exit_signals(HeldSignals &h) {
  sigset_t exits;
  sigemptyset(&exits);
  for (int sig : run_ending_signals) sigaddset(&exits, sig);
  h.held = sigprocmask(SIG_BLOCK, &exits, &h.before) == 0;
}

void release_exit_signals(HeldSignals &h) {
  if (h.held) sigprocmask(SIG_SETMASK, &h.before, nullptr);
  h.held = false;
}

// A lock file that cannot be removed is named in a warning, for the user to
// remove; the run's work is done either way.
void give_up(JournalFiles &j, const std::string &lock_file) {
  const Reason why = give_up_lock_file(*j.disk, lock_file);
  if (why.err != 0)
    note_warning(j.warnings,
                 "the lock file " + lock_file +
                     " could not be removed (if no run is active, remove it)",
                 why);
}

bool flock_missing(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

// A flock, or none where the host has none: false only for a lock that could
// not be had (held after the wait, or failing otherwise).
bool flock_or_none(JournalFiles &j, int fd, Lock how, bool *missing, Reason &why) {
  Reason lock_why;
  *missing = false;
  if (j.disk->lock(fd, how, j.lock_wait_ms, lock_why)) return true;
  *missing = flock_missing(lock_why.err);
  if (!*missing) why = lock_why;
  return *missing;
}

// What is known of the folder that holds path, asked once a run.
const FolderShare &share_at(JournalFiles &j, const std::string &path) {
  JournalLocks &l = j.locks;
  const std::string folder = folder_of(path);
  if (l.folder != folder) {  // folder_of never gives ""
    l.share = j.disk->share_of(path);
    l.folder = folder;
  }
  return l.share;
}

// A run that changes a journal on a mount that loses other machines'
// bookings says so, once; one user on one machine is safe there, so it books.
void tell_of_lossy_folder(JournalFiles &j, const std::string &path) {
  JournalLocks &l = j.locks;
  if (!share_at(j, path).whole_file_uploads || l.share_told) return;
  l.share_told = true;
  note_warning(j.warnings,
               path + " is on a " + l.share.type +
                   " mount, which uploads whole files and keeps no lock across machines: "
                   "bookings made there from other machines can be lost",
               Reason{});
}

// The lock file of the file a name leads to, beside it, so that runs that
// reach one journal by different names or links meet at one lock file; ""
// when the name cannot be followed.
std::string lock_file_for(JournalFiles &j, const std::string &path, Reason &why) {
  const std::string target = j.disk->resolve(path, why);
  return target.empty() ? target : lock_file_of(target);
}

// A lock that could not be had says so, not the host's word for the call.
Reason named_lock(const Reason &why) {
  if (why.err == failure_lock_held || why.err == failure_told) return why;
  return told_reason("its lock cannot be taken: " + failure_text(why));
}

// Closes a descriptor whose failure to close tells nothing more: the call that
// failed before it gives the reason.
void close_quietly(JournalFiles &j, int fd) {
  Reason ignored;
  j.disk->close(fd, ignored);
}

// A descriptor of the record held exclusively goes back to the one that holds
// its flock, the lock file given up, before the lock is taken anew.
void let_go_of_fresh(JournalFiles &j, int *fd) {
  JournalLocks &l = j.locks;
  if (*fd < 0 || *fd != l.io_fd) return;
  close_quietly(j, l.io_fd);
  if (!l.lock_file.empty()) give_up(j, l.lock_file);
  *fd = l.flock_fd;
  l.io_fd = l.flock_fd = -1;
  l.lock_file.clear();
}

// Under an exclusive lock the file is read and written through a descriptor
// opened after the lock was taken: a client's cache (FUSE) answers reads of
// one opened before with the bytes of before another machine's booking.
bool hold_fresh(JournalFiles &j, int *fd, const std::string &path, int flags,
                const std::string &lock_file, Reason &why) {
  const int fresh = j.disk->open(path, flags, why);
  if (fresh < 0) return false;
  JournalLocks &l = j.locks;
  l.io_fd = fresh;
  l.flock_fd = *fd;
  l.lock_file = lock_file;
  *fd = fresh;
  return true;
}

// The lock file where the flock may not reach every machine that books into
// the folder: false with the lock named when it cannot be had.
bool take_lock_file_if_needed(JournalFiles &j, const std::string &path, bool local_only,
                              Deadline deadline, std::string *lock_file, Reason &why) {
  tell_of_lossy_folder(j, path);
  if (!local_only) return true;
  Reason resolve_why;
  *lock_file = lock_file_for(j, path, resolve_why);
  if (lock_file->empty()) return why = named_lock(resolve_why), false;
  return take_lock_file(*j.disk, *lock_file, deadline, why);
}

}  // namespace

// The flock, then where it may not reach every machine (or the host has
// none) the lock file, then the check that the name still leads to the file.
bool journal_lock_at(JournalFiles &j, int *fd, const std::string &path, int flags, Lock how,
                     Reason &why) {
  let_go_of_fresh(j, fd);
  const Deadline deadline = deadline_in(j.lock_wait_ms);
  for (int reopens = 0;; ++reopens) {
    bool missing = false;
    Reason lock_why;
    if (!flock_or_none(j, *fd, how, &missing, lock_why)) {
      why = named_lock(lock_why);
      break;
    }
    const bool local_only = missing || !share_at(j, path).flock_reaches_all;
    if (how == Lock::shared) j.locks.shared_may_tear = local_only;
    std::string lock_file;
    if (how == Lock::exclusive &&
        !take_lock_file_if_needed(j, path, local_only, deadline, &lock_file, why))
      break;
    const Where where = j.disk->still_at(*fd, path, why);
    if (where == Where::same &&
        (how != Lock::exclusive || hold_fresh(j, fd, path, flags, lock_file, why)))
      return true;
    if (!lock_file.empty()) give_up(j, lock_file);
    if (where != Where::replaced || reopens == max_reopens) break;
    close_quietly(j, *fd);
    *fd = j.disk->open(path, flags, why);
    if (*fd < 0) return false;
  }
  close_quietly(j, *fd);
  *fd = -1;
  return false;
}

namespace {

// The old file of a replacement, locked: none is fine, one that is there but
// cannot be opened is not. It is opened for writing, as an exclusive lock on
// NFS needs; a file that may not be written is not replaced behind its
// owner's back, just as it could not be truncated in place.
bool lock_old_file(JournalFiles &j, Replacement &r, Reason &why) {
  Reason open_why;
  r.old_fd = j.disk->open(r.target, O_RDWR, open_why);
  if (r.old_fd < 0 && open_why.err == ENOENT) return true;  // a new journal replaces nothing
  if (r.old_fd < 0 && open_why.err != EACCES) return why = open_why, false;
  if (!r.over_old) {
    r.appeared = true;  // the caller asks before any journal is replaced
    return false;
  }
  if (r.old_fd < 0) return why = open_why, false;
  return journal_lock_at(j, &r.old_fd, r.target, O_RDWR, Lock::exclusive, why);
}

// Where the folder has neither a no-replace rename nor a link (rclone), the new
// journal is made under its own name, exclusively: its lock file first, which
// keeps out the bookings of every machine until the file is whole, then its
// flock, for the runs here.
bool create_in_place(JournalFiles &j, Replacement &r, Reason &why) {
  const Deadline deadline = deadline_in(j.lock_wait_ms);
  const std::string lock_file = lock_file_of(r.target);
  if (!take_lock_file(*j.disk, lock_file, deadline, why)) return false;
  const int fd = j.disk->open(r.target, O_RDWR | O_CREAT | O_EXCL, why);
  if (fd < 0) {
    r.appeared = why.err == EEXIST;
    give_up(j, lock_file);
    return false;
  }
  bool missing = false;
  if (!flock_or_none(j, fd, Lock::exclusive, &missing, why) ||
      !j.disk->write_at(fd, r.bytes, 0, why) || !j.disk->sync(fd, why)) {
    Reason ignored;
    close_quietly(j, fd);
    j.disk->remove(r.target, ignored);
    give_up(j, lock_file);
    return false;
  }
  // The temporary goes, closed before it is removed.
  Reason ignored;
  close_quietly(j, r.new_fd);
  if (!r.temp.empty()) j.disk->remove(r.temp, ignored);
  r.temp.clear();
  keep_at_fatal_signal(j.at_fatal_signal);
  r.new_fd = fd;
  r.lock_file = lock_file;
  return true;
}

}  // namespace

int journal_open(JournalFiles &j, const std::string &dos_name, int flags, Reason &why) {
  return j.disk->open(dos_to_host(*j.reads, dos_name), flags, why);
}

int journal_open_at(JournalFiles &j, const std::string &dos_name, int flags,
                    std::string *host_path, Reason &why) {
  dos_syntax_to_host(dos_name, *host_path);
  Reason as_written;
  const int fd = j.disk->open(*host_path, flags, as_written);
  if (fd >= 0 || as_written.err != ENOENT) return why = as_written, fd;
  std::string matched = dos_to_host(*j.reads, dos_name);
  if (matched == *host_path) return why = as_written, fd;
  *host_path = std::move(matched);
  return j.disk->open(*host_path, flags, why);  // the name as written was no failure
}

int journal_open_to_append(JournalFiles &j, const std::string &dos_name, bool *created,
                           Reason &why) {
  const std::string path = dos_to_host(*j.reads, dos_name);
  // Readable too where the mode allows, so that its end can be mended.
  const int append = O_RDWR | O_APPEND;
  *created = false;
  Reason first;
  int fd = j.disk->open(path, append, first);
  if (fd < 0 && first.err == EACCES) fd = j.disk->open(path, O_WRONLY | O_APPEND, first);
  if (fd >= 0 || first.err != ENOENT) return why = first, fd;
  // A missing file was no failure.
  Reason exclusive;
  fd = j.disk->open(path, append | O_CREAT | O_EXCL, exclusive);
  *created = fd >= 0;
  if (fd >= 0 || exclusive.err != EEXIST) return why = exclusive, fd;
  // A link whose target is not there yet: the target is made, as by any append.
  return j.disk->open(path, append | O_CREAT, why);
}

bool journal_close(JournalFiles &j, int fd, Reason &why) {
  JournalLocks &l = j.locks;
  if (fd < 0 || fd != l.io_fd) return j.disk->close(fd, why);
  const bool closed = j.disk->close(fd, why);
  if (!l.lock_file.empty()) give_up(j, l.lock_file);
  close_quietly(j, l.flock_fd);
  l.io_fd = l.flock_fd = -1;
  l.lock_file.clear();
  return closed;
}

bool shared_lock_may_miss_writers(const JournalFiles &j) { return j.locks.shared_may_tear; }

void pause_before_reread(int attempt) {
  long pause = 1;
  for (int i = 0; i < attempt; ++i) pause = next_pause(pause);
  pause_ms(pause);
}

bool unlock(JournalFiles &j, int fd, Reason &why) {
  bool missing = false;
  return flock_or_none(j, fd, Lock::unlock, &missing, why);
}
bool remove_file(JournalFiles &j, const std::string &dos_name, Reason &why) {
  return j.disk->remove(dos_to_host(*j.reads, dos_name), why);
}

bool name_fits(JournalFiles &j, const std::string &dos_name, Reason &why) {
  const std::string path = dos_to_host(*j.reads, dos_name);
  const long limit = j.disk->name_limit(path);
  const std::size_t slash = path.rfind('/');
  const std::size_t length = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  if (limit < 0 || length <= std::size_t(limit)) return true;
  why = host_reason(ENAMETOOLONG);
  return false;
}

bool replacement_begin(JournalFiles &j, const std::string &dos_name, Replacement &r, Reason &why) {
  r.target = j.disk->resolve(dos_to_host(*j.reads, dos_name), why);
  if (r.target.empty()) return false;
  tell_of_lossy_folder(j, r.target);
  if (!lock_old_file(j, r, why)) return false;
  j.disk->remove_stale_temporaries(r.target);
  hold_exit_signals(j.exit_signals);
  r.new_fd = j.disk->open_temporary(r.target, &r.temp, why);
  // Should a signal still get through, its handler removes a named new file.
  if (!r.temp.empty()) remove_at_fatal_signal(j.at_fatal_signal, r.temp.c_str());
  bool missing = false;  // without flock a temporary is never taken for a stale one
  if (r.new_fd < 0 || !flock_or_none(j, r.new_fd, Lock::exclusive, &missing, why)) return false;
  return r.old_fd < 0 || j.disk->keep_owner(r.old_fd, r.new_fd, why);
}

bool replacement_write(JournalFiles &j, Replacement &r, std::span<const unsigned char> bytes,
                       Reason &why) {
  r.bytes.assign(bytes.begin(), bytes.end());
  return j.disk->write_at(r.new_fd, bytes, 0, why) && j.disk->sync(r.new_fd, why);
}

bool replacement_commit(JournalFiles &j, Replacement &r, Reason &why) {
  // Without an old file locked, a journal that appeared meanwhile is not replaced
  // unseen: runs may already be booking into it.
  Reason replace_why;
  const bool placed = j.disk->replace(r.new_fd, r.temp, r.target, r.old_fd >= 0, replace_why) ||
                      (r.old_fd < 0 && replace_why.err == failure_no_exclusive_place &&
                       create_in_place(j, r, replace_why));
  if (!placed) {
    r.appeared = r.appeared || (r.old_fd < 0 && replace_why.err == EEXIST);
    why = replace_why;
    return false;
  }
  r.renamed = true;
  // A rename takes the temporary's name along; a link leaves it, to be removed
  // once the file is closed.
  struct stat st;
  if (r.temp.empty() || !j.disk->stat_name(r.temp, Links::kept, &st)) {
    r.temp.clear();
    keep_at_fatal_signal(j.at_fatal_signal);
  }
  // The new name is durable only once the folder itself is on the disk.
  return j.disk->sync_folder(r.target, why);
}

bool replacement_end(JournalFiles &j, Replacement &r, Reason &why) {
  bool ok = true;
  // A new file written in place gives up its lock file before its flock.
  if (!r.lock_file.empty()) give_up(j, r.lock_file);
  Reason close_why;
  if (r.new_fd >= 0 && !j.disk->close(r.new_fd, close_why) && r.renamed) {
    ok = false;
    why = close_why;
  }
  // Closed before it is removed: a share that uploads a file when it is
  // closed would bring it back.
  Reason ignored;
  if (!r.temp.empty()) j.disk->remove(r.temp, ignored);
  keep_at_fatal_signal(j.at_fatal_signal);
  if (r.old_fd >= 0) journal_close(j, r.old_fd, ignored);
  release_exit_signals(j.exit_signals);
  r = Replacement{};
  return ok;
}
