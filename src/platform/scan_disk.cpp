// The scan's reads on the host: POSIX calls, each failure given back with its errno.
#include "platform/scan_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/eintr.h"
#include "platform/open_rules.h"

namespace {

// Takes the open's result directly, since errno is read here and another call in between could
// replace the reason.
ScanDisk::Opened opened(int fd) { return {fd, fd < 0 ? errno : 0}; }

int error_of(int rc) { return rc == 0 ? 0 : errno; }

class RealScanDisk final : public ScanDisk {
 public:
  Opened open_text(const std::string &path) override { return opened(open_regular(path, O_RDONLY)); }

  long read_text(int fd, std::span<char> bytes) override {
    return long(again_on_eintr([&] { return read(fd, bytes.data(), bytes.size()); }));
  }

  Opened open_folder(const std::string &path) override {
    // The host refuses an empty path with ENOENT, so the current folder has to be named.
    const char *const name = path.empty() ? "." : path.c_str();
    return opened(again_on_eintr([&] { return ::open(name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); }));
  }

  // One read of the host's records into a buffer on the caller's stack: each
  // of the pool's threads reads folders of its own.
  long read_folder(int fd, FolderEntries &entries) override {
    // Aligned because the records are read in place as dirent64.
    alignas(dirent64) char buffer[32768];
    const long got = long(again_on_eintr([&] { return getdents64(fd, buffer, sizeof buffer); }));
    if (got <= 0) return got;
    long count = 0;
    // Records vary in length, so each one's d_reclen leads to the next: with got 56 and records of
    // 24 and 32 bytes, at goes 0, 24, 56 and count ends at 2.
    for (long at = 0; at < got; ++count) {
      const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
      at += e->d_reclen;
      // The name points into this call's buffer, so entries must copy what it keeps.
      entries.add(e->d_type, std::string_view(e->d_name, std::strlen(e->d_name)));
    }
    return count;
  }

  int stat_path(const std::string &path, struct stat *st) override {
    return error_of(again_on_eintr([&] { return stat(path.c_str(), st); }));
  }

  int stat_in_folder(int folder_fd, const char *name, struct stat *st) override {
    return error_of(fstatat(folder_fd, name, st, 0));
  }

  int stat_open(int fd, struct stat *st) override {
    return error_of(again_on_eintr([&] { return fstat(fd, st); }));
  }

  // Not repeated on EINTR: Linux has already freed the number, and another thread may hold it by
  // then.
  void close(int fd) override { ::close(fd); }
};

RealScanDisk the_real_scan_disk;

}  // namespace

ScanDisk &real_scan_disk() { return the_real_scan_disk; }

void make_stat(ScanDisk &disk, StatRequest &request) {
  // An empty path is ENOENT here, unlike in open_folder, and leaves st as it was.
  request.error = request.path.empty() ? ENOENT : disk.stat_path(request.path, &request.st);
}
