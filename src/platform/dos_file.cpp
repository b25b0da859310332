// Opening the journal's files by their DOS names, advisory locks, and writes
// that either reach the disk whole or are reported as failed.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/failure_reason.h"

namespace {

bool lock(int fd, int how) {
  while (flock(fd, how) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string directory_of(const std::string &path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name of our own beside the target, hidden so that a directory search of the
// journal's sources never counts it, and short whatever the target's name, so
// that every name the file system takes for a journal has its temporary file.
std::string temporary_name(const std::string &path, int attempt) {
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return dir + ".tesseda." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
}

int create_temporary(const std::string &path, std::string &temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_name(path, attempt);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}



// The rename is durable only once the directory itself is on the disk. Some
// file systems cannot flush a directory; there is nothing more to do on them.
bool flush_directory(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// The new file keeps the permissions of the one it replaces.
void keep_mode(int fd, const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 0777);
}

}  // namespace

// The open itself never waits: a FIFO in place of a journal's file, with nobody
// at its other end, fails to open for writing (or opens at its end for reading)
// instead of holding the run for ever. Reads and writes then wait as usual.
int dos_open(const std::string &dos_name, int flags, int mode) {
  std::string host = dos_to_host(dos_name);
  int fd;
  do {
    fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  else note_failure(errno);
  return fd;
}

bool lock_shared(int fd) { return lock(fd, LOCK_SH); }
bool lock_exclusive(int fd) { return lock(fd, LOCK_EX); }

bool write_all_at(int fd, std::span<const unsigned char> bytes, long offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

bool append_all(int fd, std::span<const char> bytes) {
  // One write, so the lines of two runs appending at once never interleave.
  ssize_t n;
  do {
    n = write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return n >= 0 && std::size_t(n) == bytes.size();
}

bool flush_to_disk(int fd) { return fsync(fd) == 0; }

bool replace_file(const std::string &dos_name, std::span<const unsigned char> bytes) {
  std::string path = dos_to_host(dos_name);
  // A file that may not be written is not replaced behind its owner's back,
  // just as it could not be truncated in place.
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return false;
  std::string temp;
  int fd = create_temporary(path, temp);
  if (fd < 0) return false;
  keep_mode(fd, path);
  bool ok = write_all_at(fd, bytes, 0) && flush_to_disk(fd);
  ok = close_file(fd) && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  return flush_directory(directory_of(path));
}

bool close_file(int fd) { return close(fd) == 0 || errno == EINTR; }
