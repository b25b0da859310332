#include "support/recording_disk.h"

#include <unistd.h>

#include <algorithm>

#include "platform/failure_reason.h"

namespace {

Disk &real() { return real_disk(); }

std::string base_of(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::size_t index_of(const std::vector<std::string> &calls, const std::string &call) {
  return std::size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

std::size_t index_after(const std::vector<std::string> &calls, std::size_t from,
                        const std::string &call) {
  const auto start = calls.begin() + long(std::min(from + 1, calls.size()));
  return std::size_t(std::find(start, calls.end(), call) - calls.begin());
}

bool RecordingDisk::failing(const std::string &call, const std::string &name) {
  const std::string record = call + " " + name;
  int err = int(calls.size()) == fail_at ? fail_errno : 0;
  const std::string nth = record + " #" + std::to_string(++occurrences_[record]);
  for (const std::string &key : {record, nth}) {
    if (const auto it = fail_calls.find(key); it != fail_calls.end()) {
      err = it->second;
      fail_calls.erase(it);
      break;
    }
  }
  calls.push_back(record);
  if (before_call) before_call(calls.back());
  if (err != 0) {
    errno = err;
    note_failure(err);
  }
  return err != 0;
}

std::string RecordingDisk::name_of(int fd) const {
  const auto it = names_.find(fd);
  return it == names_.end() ? "?" : it->second;
}

int RecordingDisk::open(const std::string &path, int flags) {
  if (failing("open", base_of(path))) return -1;
  const int fd = real().open(path, flags);
  if (fd >= 0) names_[fd] = base_of(path);
  return fd;
}

std::string RecordingDisk::resolve(const std::string &path) {
  if (failing("resolve", base_of(path))) return {};
  return real().resolve(path);
}

int RecordingDisk::open_temporary(const std::string &path, std::string *name) {
  if (failing("open_temporary", base_of(path))) return -1;
  const int fd = real().open_temporary(path, name);
  if (fd >= 0) names_[fd] = "temporary";
  return fd;
}

long RecordingDisk::read_at(int fd, std::span<unsigned char> bytes, long offset) {
  if (failing("read_at", name_of(fd))) return -1;
  return real().read_at(fd, bytes, offset);
}

bool RecordingDisk::write_at(int fd, std::span<const unsigned char> bytes, long offset) {
  if (failing("write_at", name_of(fd))) {
    real().write_at(fd, bytes.first(bytes.size() / 2), offset);
    errno = fail_errno;
    return false;
  }
  return real().write_at(fd, bytes, offset);
}

long RecordingDisk::append(int fd, std::span<const char> bytes) {
  if (failing("append", name_of(fd))) return real().append(fd, bytes.first(bytes.size() / 2));
  return real().append(fd, bytes);
}

long RecordingDisk::size(int fd) {
  if (failing("size", name_of(fd))) return -1;
  return real().size(fd);
}

bool RecordingDisk::sync(int fd) {
  if (failing("sync", name_of(fd))) return false;
  return real().sync(fd);
}

bool RecordingDisk::truncate(int fd, long length) {
  if (failing("truncate", name_of(fd))) return false;
  return real().truncate(fd, length);
}

bool RecordingDisk::lock(int fd, Lock how) {
  const char *what = how == Lock::shared ? "lock_shared" : how == Lock::exclusive ? "lock" : "unlock";
  if (failing(what, name_of(fd))) return false;
  return real().lock(fd, how);
}

Where RecordingDisk::still_at(int fd, const std::string &path) {
  if (failing("still_at", name_of(fd))) return Where::failed;
  return real().still_at(fd, path);
}

bool RecordingDisk::keep_owner(int old_fd, int new_fd) {
  if (failing("keep_owner", name_of(new_fd))) return false;
  return real().keep_owner(old_fd, new_fd);
}

bool RecordingDisk::replace(int fd, const std::string &temp, const std::string &path,
                            bool over_old) {
  if (failing("replace", base_of(path))) return false;
  return real().replace(fd, temp, path, over_old);
}

bool RecordingDisk::sync_folder(const std::string &path) {
  if (failing("sync_folder", base_of(path))) return false;
  return real().sync_folder(path);
}

bool RecordingDisk::remove(const std::string &path) {
  if (failing("remove", base_of(path))) return false;
  return real().remove(path);
}

bool RecordingDisk::close(int fd) {
  const std::string name = name_of(fd);
  names_.erase(fd);
  if (failing("close", name)) {
    ::close(fd);
    errno = fail_errno;
    return false;
  }
  return real().close(fd);
}

long RecordingDisk::name_limit(const std::string &path) { return real().name_limit(path); }

void RecordingDisk::remove_stale_temporaries(const std::string &path) {
  real().remove_stale_temporaries(path);
}

FolderShare RecordingDisk::share_of(const std::string &path) {
  return share ? *share : real().share_of(path);
}

bool RecordingDisk::stat_name(const std::string &path, struct stat *st) {
  return real().stat_name(path, st);
}

long RecordingDisk::read_whole(const std::string &path, std::span<char> bytes) {
  return real().read_whole(path, bytes);
}
