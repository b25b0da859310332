// The journal's files by their DOS names, over the journal's disk.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/eintr.h"
#include "platform/failure_reason.h"
#include "platform/fatal_signal_cleanup.h"
#include "platform/platform.h"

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

bool lock_at(int *fd, const std::string &path, int flags, Lock how) {
  for (int reopens = 0; disk().lock(*fd, how); ++reopens) {
    const Where where = disk().still_at(*fd, path);
    if (where == Where::same) return true;
    if (where == Where::failed || reopens == max_reopens) break;
    disk().close(*fd);
    *fd = disk().open(path, flags);
    if (*fd < 0) return false;
  }
  disk().close(*fd);
  *fd = -1;
  return false;
}

// The old file of a replacement, locked: none is fine, one that is there but
// cannot be opened is not.
bool lock_old_file(Replacement &r) {
  r.old_fd = disk().open(r.target, O_RDONLY);
  if (r.old_fd < 0 && errno == ENOENT) {
    clear_failure();  // a new journal replaces nothing
    return true;
  }
  if (r.old_fd < 0) return false;
  if (!r.over_old) {
    r.appeared = true;  // the caller asks before any journal is replaced
    return false;
  }
  if (!lock_at(&r.old_fd, r.target, O_RDONLY, Lock::exclusive)) return false;
  // A file that may not be written is not replaced behind its owner's back,
  // just as it could not be truncated in place.
  if (again_on_eintr([&] { return access(r.target.c_str(), W_OK); }) != 0) {
    note_failure(errno);
    return false;
  }
  return true;
}

}  // namespace

int dos_open(const std::string &dos_name) { return disk().open_text(dos_to_host(dos_name)); }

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
bool unlock(int fd) { return disk().lock(fd, Lock::unlock); }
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
  if (r.target.empty() || !lock_old_file(r)) return false;
  disk().remove_stale_temporaries(r.target);
  hold_exit_signals();
  r.new_fd = disk().open_temporary(r.target, &r.temp);
  // Should a signal still get through, its handler removes a named new file.
  if (!r.temp.empty()) remove_at_fatal_signal(r.temp.c_str());
  if (r.new_fd < 0 || !disk().lock(r.new_fd, Lock::exclusive)) return false;
  return r.old_fd < 0 || disk().keep_owner(r.old_fd, r.new_fd);
}

bool replacement_write(Replacement &r, std::span<const unsigned char> bytes) {
  return disk().write_at(r.new_fd, bytes, 0) && disk().sync(r.new_fd);
}

bool replacement_commit(Replacement &r) {
  // Without an old file locked, a journal that appeared meanwhile is not replaced
  // unseen: runs may already be booking into it.
  if (!disk().replace(r.new_fd, r.temp, r.target, r.old_fd >= 0)) {
    r.appeared = r.old_fd < 0 && last_failure() == EEXIST;
    return false;
  }
  r.renamed = true;
  r.temp.clear();
  keep_at_fatal_signal();
  // The rename is durable only once the folder itself is on the disk.
  return disk().sync_folder(r.target);
}

bool replacement_end(Replacement &r) {
  bool ok = true;
  if (!r.temp.empty()) disk().remove(r.temp);
  keep_at_fatal_signal();
  if (r.new_fd >= 0) ok = disk().close(r.new_fd) || !r.renamed;
  if (r.old_fd >= 0) disk().close(r.old_fd);
  release_exit_signals();
  r = Replacement{};
  return ok;
}
