// The real disk: POSIX calls on the journal's files, each failure given with
// the host's reason.
#include "platform/disk.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/eintr.h"
#include "platform/failure_reason.h"
#include "platform/open_rules.h"
#include "platform/wait.h"
#include "platform/write_all.h"

namespace {

// The failing call's own reason: errno, right after the call.
bool fail(Reason &why) {
  why = host_reason(errno);
  return false;
}

// A name of our own beside the target, hidden from the track file's wildcards
// and short whatever the target's name, with 64 random bits in it.
std::string random_name(const std::string &path) {
  unsigned char bits[8] = {};
  if (again_on_eintr([&] { return getrandom(bits, sizeof bits, 0); }) != sizeof bits) {
    const long mix = long(getpid()) ^ long(std::time(nullptr)) ^ long(std::clock());
    for (unsigned i = 0; i < sizeof bits; ++i) bits[i] = (unsigned char)(mix >> (i * 8));
  }
  static const char hex[] = "0123456789abcdef";
  std::string name = folder_of(path) + "/.tesseda-";
  for (unsigned char b : bits) name += hex[b >> 4], name += hex[b & 15];
  return name + ".tmp";
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int link_at(const std::string &from, const std::string &to) {
  return again_on_eintr(
      [&] { return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW); });
}

int unlink_name(const std::string &path) {
  return again_on_eintr([&] { return unlink(path.c_str()); });
}

// A call that makes a name only while it is free failed: EEXIST when the name
// is there now, whatever the host said (SFTP has no word for "exists", so
// sshfs says EPERM); the host's own reason otherwise.
int taken_or(int err, const std::string &path) {
  struct stat st;
  if (err != EEXIST && again_on_eintr([&] { return lstat(path.c_str(), &st); }) == 0) return EEXIST;
  return err;
}

// The names that random_name gives: ".tesseda-", 16 hex digits, ".tmp".
constexpr std::string_view temp_prefix = ".tesseda-", temp_suffix = ".tmp";
constexpr std::size_t temp_hex_digits = 16;

bool is_temporary_name(std::string_view name) {
  if (name.size() != temp_prefix.size() + temp_hex_digits + temp_suffix.size()) return false;
  if (!name.starts_with(temp_prefix) || !name.ends_with(temp_suffix)) return false;
  const std::string_view hex = name.substr(temp_prefix.size(), temp_hex_digits);
  return hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A temporary that a killed create left: a live create holds the lock of its
// own, so only one whose lock can be had at once is removed. It is closed
// first: a share that uploads a file when it is closed would bring it back.
// The exclusive lock is asked on a descriptor opened for writing where the
// mode allows, as NFS needs.
void remove_if_unheld(const std::string &name) {
  const auto open_as = [&](int mode) {
    return again_on_eintr(
        [&] { return ::open(name.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  };
  int fd = open_as(O_RDWR);
  if (fd < 0 && errno == EACCES) fd = open_as(O_RDONLY);
  if (fd < 0) return;
  struct stat open_file, named;
  const bool stale = again_on_eintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0 &&
                     again_on_eintr([&] { return fstat(fd, &open_file); }) == 0 &&
                     S_ISREG(open_file.st_mode) &&
                     again_on_eintr([&] { return lstat(name.c_str(), &named); }) == 0 &&
                     same_file(open_file, named);
  ::close(fd);
  if (stale) unlink_name(name);
}

// All of a small file, read through the descriptor to its end.
std::string whole_text(int fd) {
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = again_on_eintr([&] { return read(fd, buf, sizeof buf); })) > 0;)
    text.append(buf, std::size_t(n));
  return text;
}

std::string real_path_of(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// A short write has no errno of its own: it stopped at the file size limit, or
// the disk is as good as full.
int short_write_reason(int fd) {
  rlimit limit{};
  struct stat st;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      again_on_eintr([&] { return fstat(fd, &st); }) == 0 && rlim_t(st.st_size) >= limit.rlim_cur)
    return EFBIG;
  return ENOSPC;
}

// A new file that no call of the folder could put in place while the name is
// free: EEXIST when the name is taken, else the folder lacks such a call.
bool no_exclusive_place(int err, Reason &why) {
  why = host_reason(err == EEXIST ? EEXIST : failure_no_exclusive_place);
  return false;
}

class RealJournalDisk final : public JournalDisk {
 public:
  int open(const std::string &path, int flags, Reason &why) override {
    const int fd = open_regular(path, flags);
    if (fd >= 0) return fd;
    why = host_reason((flags & O_CREAT) && (flags & O_EXCL) ? taken_or(errno, path) : errno);
    return -1;
  }

  std::string resolve(const std::string &path, Reason &why) override {
    std::string target = resolve_links(path);
    if (target.empty()) fail(why);
    return target;
  }

  int open_temporary(const std::string &path, std::string *name, Reason &why) override {
    name->clear();
    // An unnamed file is linked in through /proc, so it needs /proc.
    const std::string folder = folder_of(path);
    int fd = again_on_eintr([] { return access("/proc/self/fd", X_OK); }) == 0
                 ? again_on_eintr(
                       [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); })
                 : (errno = EOPNOTSUPP, -1);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(why), -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
      *name = random_name(path);
      fd = again_on_eintr([&] {
        return ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      });
      if (fd >= 0) return fd;
      if (taken_or(errno, *name) != EEXIST) break;
    }
    name->clear();
    return fail(why), -1;
  }

  long read_at(int fd, std::span<unsigned char> bytes, long offset, Reason &why) override {
    const ssize_t n =
        again_on_eintr([&] { return pread(fd, bytes.data(), bytes.size(), off_t(offset)); });
    if (n < 0) fail(why);
    return long(n);
  }

  bool write_at(int fd, std::span<const unsigned char> bytes, long offset, Reason &why) override {
    return write_all(fd, bytes.data(), bytes.size(), offset) || fail(why);
  }

  long append(int fd, std::span<const char> bytes, Reason &why) override {
    const ssize_t n = again_on_eintr([&] { return write(fd, bytes.data(), bytes.size()); });
    if (n < 0) fail(why);
    if (n >= 0 && std::size_t(n) < bytes.size()) why = host_reason(short_write_reason(fd));
    return long(n);
  }

  // A FUSE or NFS client may answer fstat from its cache, with the size of
  // before another machine's append; statx asked to sync asks the server.
  long size(int fd, Reason &why) override {
#ifdef AT_STATX_FORCE_SYNC
    struct statx now;
    if (again_on_eintr([&] {
          return statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &now);
        }) == 0 &&
        (now.stx_mask & STATX_SIZE))
      return long(now.stx_size);
#endif
    struct stat st;
    if (again_on_eintr([&] { return fstat(fd, &st); }) != 0) return fail(why), -1;
    return long(st.st_size);
  }

  bool sync(int fd, Reason &why) override {
    return again_on_eintr([fd] { return fsync(fd); }) == 0 || fail(why);
  }

  bool truncate(int fd, long length, Reason &why) override {
    return again_on_eintr([&] { return ftruncate(fd, off_t(length)); }) == 0 || fail(why);
  }

  // Polls rather than blocks, so the wait has its bound without a timer signal.
  bool lock(int fd, Lock how, int wait_ms, Reason &why) override {
    if (how == Lock::unlock)
      return again_on_eintr([fd] { return flock(fd, LOCK_UN); }) == 0 || fail(why);
    const int op = (how == Lock::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const Deadline deadline = deadline_in(wait_ms);
    for (long pause = 1; flock(fd, op) != 0; pause = next_pause(pause)) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return fail(why);
      // The user is told who holds the file, not the host's word for a busy lock.
      if (ms_left(deadline) == 0) return why = host_reason(failure_lock_held), false;
      pause_ms(pause);
    }
    return true;
  }

  Where still_at(int fd, const std::string &path, Reason &why) override {
    struct stat open_file, named;
    if (again_on_eintr([&] { return fstat(fd, &open_file); }) != 0) return fail(why), Where::failed;
    if (again_on_eintr([&] { return stat(path.c_str(), &named); }) != 0) {
      if (errno == ENOENT) return Where::replaced;
      return fail(why), Where::failed;
    }
    return same_file(open_file, named) ? Where::same : Where::replaced;
  }

  // A member of a group that shares a journal may replace it but not give the
  // new file away: the new file is then the member's, in the old one's group.
  // Where the run may not set that group either (a journal of a group the user
  // is not in, in a folder the user may write), the new file keeps the group it
  // was made with: the user's, or the folder's in a setgid folder.
  bool keep_owner(int old_fd, int new_fd, Reason &why) override {
    struct stat was, now;
    if (again_on_eintr([&] { return fstat(old_fd, &was); }) != 0 ||
        again_on_eintr([&] { return fstat(new_fd, &now); }) != 0)
      return fail(why);
    const auto chown_to = [&](uid_t uid, gid_t gid) {
      return again_on_eintr([&] { return fchown(new_fd, uid, gid); }) == 0 || errno == EPERM ||
             fail(why);
    };
    if (was.st_uid != now.st_uid && !chown_to(was.st_uid, was.st_gid)) return false;
    if (again_on_eintr([&] { return fstat(new_fd, &now); }) != 0) return fail(why);
    if (was.st_gid != now.st_gid && !chown_to(uid_t(-1), was.st_gid)) return false;
    return again_on_eintr([&] { return fchmod(new_fd, was.st_mode & 0777); }) == 0 || fail(why);
  }

  // An unnamed file is linked in under the name itself when that is free. A
  // link cannot take the place of an existing name, a rename can: over an old
  // file it gets a name of its own first, for the moment until the rename.
  bool replace(int fd, const std::string &temp, const std::string &path, bool over_old,
               Reason &why) override {
    std::string from = temp;
    if (from.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (link_at(self, path) == 0) return true;
      if (!over_old) return no_exclusive_place(taken_or(errno, path), why);
      if (errno != EEXIST) return fail(why);
      from = random_name(path);
      if (link_at(self, from) != 0) return fail(why);
    }
    const unsigned flags = over_old ? 0 : RENAME_NOREPLACE;
    const auto rename_to_path = [&] {
      return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), flags);
    };
    if (again_on_eintr(rename_to_path) == 0) return true;
    const int err = over_old ? errno : taken_or(errno, path);
    // A file system without the no-replace rename: a link fails as well on a name taken.
    if (!over_old && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP))
      return again_on_eintr([&] { return link(from.c_str(), path.c_str()); }) == 0 ||
             no_exclusive_place(taken_or(errno, path), why);
    why = host_reason(err);
    if (temp.empty()) unlink_name(from);
    return false;
  }

  // Some file systems cannot flush a folder; there is nothing more to do on them.
  bool sync_folder(const std::string &path, Reason &why) override {
    const std::string folder = folder_of(path);
    const int fd =
        again_on_eintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return fail(why);
    const bool ok = again_on_eintr([fd] { return fsync(fd); }) == 0 || errno == EINVAL || fail(why);
    ::close(fd);
    return ok;
  }

  bool remove(const std::string &path, Reason &why) override {
    return unlink_name(path) == 0 || fail(why);
  }

  // On Linux the descriptor is released even when close reports EINTR.
  bool close(int fd, Reason &why) override {
    return ::close(fd) == 0 || errno == EINTR || fail(why);
  }

  long name_limit(const std::string &path) override {
    const std::string folder = folder_of(path);
    return again_on_eintr([&] { return pathconf(folder.c_str(), _PC_NAME_MAX); });
  }

  void remove_stale_temporaries(const std::string &path) override {
    const std::string folder = folder_of(path);
    DIR *d;
    do d = opendir(folder.c_str());
    while (d == nullptr && errno == EINTR);
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d))
      if (is_temporary_name(e->d_name)) names.push_back(folder + "/" + e->d_name);
    closedir(d);
    for (const std::string &name : names) remove_if_unheld(name);
  }

  FolderShare share_of(const std::string &path) override {
    const std::string folder = folder_of(path);
    struct statfs fs;
    struct stat st;
    if (again_on_eintr([&] { return statfs(folder.c_str(), &fs); }) != 0 ||
        again_on_eintr([&] { return stat(folder.c_str(), &st); }) != 0)
      return FolderShare{false, false, "unknown"};
    MountEntry mount;
    const int fd = again_on_eintr([] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); });
    if (fd >= 0) {
      mount_of(whole_text(fd), real_path_of(folder), st.st_dev, &mount);
      ::close(fd);
    }
    utsname host{};
    uname(&host);
    return share_from((unsigned long)fs.f_type, mount, host.release);
  }

  bool stat_name(const std::string &path, Links links, struct stat *st) override {
    const char *const name = path.c_str();
    const auto look = [&] { return links == Links::kept ? lstat(name, st) : stat(name, st); };
    return again_on_eintr(look) == 0;
  }

  long read_whole(const std::string &path, std::span<char> bytes) override {
    const int fd = again_on_eintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return -1;
    struct stat st;
    long done = 0;
    if (again_on_eintr([&] { return fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode)) done = -1;
    while (done >= 0 && std::size_t(done) < bytes.size()) {
      const ssize_t n = again_on_eintr(
          [&] { return read(fd, bytes.data() + done, bytes.size() - std::size_t(done)); });
      if (n <= 0) {
        if (n < 0) done = -1;
        break;
      }
      done += long(n);
    }
    ::close(fd);
    return done;
  }
};

// One for every context: it holds nothing of its own, each call goes to the host.
RealJournalDisk the_real_journal_disk;

}  // namespace

JournalDisk &real_journal_disk() { return the_real_journal_disk; }

