// The open rules of the journal's files: regular files only, a symbolic link
// followed to its target, and in a sticky folder that others may write never a
// file or link of another user (the rule of protected_symlinks and
// protected_regular, whatever the kernel's own setting).
#include "platform/open_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/eintr.h"

std::string folder_of(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

constexpr int max_links = 8;

// The rule of protected_symlinks and protected_regular: in a sticky folder that
// others may write, only what belongs to this user or to the folder's owner.
bool owner_allowed(const std::string &path, uid_t owner) {
  if (owner == geteuid()) return true;
  struct stat folder;
  const std::string name = folder_of(path);
  if (again_on_eintr([&] { return stat(name.c_str(), &folder); }) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || owner == folder.st_uid;
}

// The target of a link, taken from the link's folder when it is relative.
std::string link_target(const std::string &link) {
  char buf[4096];
  const ssize_t n = again_on_eintr([&] { return readlink(link.c_str(), buf, sizeof buf); });
  if (n <= 0 || std::size_t(n) >= sizeof buf) return {};
  std::string target(buf, std::size_t(n));
  if (target[0] == '/') return target;
  return folder_of(link) + "/" + target;
}

// The link that path is, when it is one that may be followed; errno tells why not.
bool followable_link(const std::string &path) {
  struct stat st;
  if (again_on_eintr([&] { return lstat(path.c_str(), &st); }) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return errno = ELOOP, false;
  if (!owner_allowed(path, st.st_uid)) return errno = EACCES, false;
  return true;
}

// The open itself never waits: a FIFO with nobody at its other end fails to open
// for writing (or opens for reading, then is refused) instead of holding the run.
int open_no_follow(const std::string &path, int flags) {
  const int fd = again_on_eintr(
      [&] { return ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666); });
  if (fd < 0) return -1;
  struct stat st;
  int refusal = 0;
  if (again_on_eintr([&] { return fstat(fd, &st); }) != 0)
    refusal = errno;
  else if (!S_ISREG(st.st_mode))
    refusal = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (!owner_allowed(path, st.st_uid))
    refusal = EACCES;
  if (refusal == 0) {
    const int mode = again_on_eintr([fd] { return fcntl(fd, F_GETFL); });
    if (mode != -1 && again_on_eintr([&] { return fcntl(fd, F_SETFL, mode & ~O_NONBLOCK); }) == 0)
      return fd;
  }
  if (refusal == 0) refusal = errno;
  ::close(fd);
  errno = refusal;
  return -1;
}

int open_following(const std::string &path, int flags, int links) {
  const int fd = open_no_follow(path, flags);
  if (fd >= 0 || errno != ELOOP || links >= max_links) return fd;
  if (!followable_link(path)) return -1;
  const std::string target = link_target(path);
  if (target.empty()) return -1;
  return open_following(target, flags, links + 1);
}

std::string resolve_following(const std::string &path, int links) {
  struct stat st;
  if (again_on_eintr([&] { return lstat(path.c_str(), &st); }) != 0)
    return errno == ENOENT ? path : std::string();
  if (!S_ISLNK(st.st_mode)) return path;
  if (links >= max_links) return errno = ELOOP, std::string();
  if (!followable_link(path)) return {};
  const std::string target = link_target(path);
  if (target.empty()) return {};
  return resolve_following(target, links + 1);
}

}  // namespace

int open_regular(const std::string &path, int flags) { return open_following(path, flags, 0); }
std::string resolve_links(const std::string &path) { return resolve_following(path, 0); }
