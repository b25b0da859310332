/*
 * Passes disk calls on to the host's implementation, recording each one and failing those a test
 * picks. A call first goes through fails(); a refused open, read or stat returns an error without
 * reaching the host. Successful opens store the descriptor's name, so that later calls given only
 * a descriptor are recorded by path until close() forgets it.
 */
#include "support/recording_scan_disk.h"

#include <algorithm>

namespace {

ScanDisk &real() { return real_scan_disk(); }

}  // namespace

// The record is added before fail_read is asked, and the lock is released by then, so fail_read
// may call reads_of() and finds the current read counted.
bool RecordingScanDisk::fails(const std::string &read) {
  {
    std::lock_guard lock(mutex_);
    reads.push_back(read);
  }
  return fail_read && fail_read(read);
}

std::string RecordingScanDisk::name_of(int fd) {
  std::lock_guard lock(mutex_);
  const auto it = names_.find(fd);
  return it == names_.end() ? "?" : it->second;
}

ScanDisk::Opened RecordingScanDisk::opened(Opened o, const std::string &name) {
  std::lock_guard lock(mutex_);
  if (o.fd >= 0) names_[o.fd] = name;
  return o;
}

std::size_t RecordingScanDisk::listings() {
  std::lock_guard lock(mutex_);
  return listings_;
}

long RecordingScanDisk::reads_of(const std::string &start) {
  std::lock_guard lock(mutex_);
  return std::count_if(reads.begin(), reads.end(), [&](const std::string &read) { return read.starts_with(start); });
}

ScanDisk::Opened RecordingScanDisk::open_text(const std::string &path) {
  if (fails("open_text " + path)) return {-1, fail_errno};
  return opened(real().open_text(path), path);
}

long RecordingScanDisk::read_text(int fd, std::span<char> bytes) {
  if (fails("read_text " + name_of(fd))) return -1;
  return real().read_text(fd, bytes);
}

ScanDisk::Opened RecordingScanDisk::open_folder(const std::string &path) {
  const std::string name = path.empty() ? "." : path;
  if (fails("open_folder " + name)) return {-1, fail_errno};
  return opened(real().open_folder(path), name);
}

long RecordingScanDisk::read_folder(int fd, FolderEntries &entries) {
  {
    std::lock_guard lock(mutex_);
    // insert() reports true only for the first read since the folder was opened: three calls on
    // one listing count once, even when they fail.
    if (listing_.insert(fd).second) ++listings_;
  }
  if (fails("read_folder " + name_of(fd))) return -1;
  return real().read_folder(fd, entries);
}

int RecordingScanDisk::stat_path(const std::string &path, struct stat *st) {
  if (fails("stat_path " + path)) return fail_errno;
  return real().stat_path(path, st);
}

int RecordingScanDisk::stat_in_folder(int folder_fd, const char *name, struct stat *st) {
  if (fails("stat_in_folder " + name_of(folder_fd) + "/" + name)) return fail_errno;
  return real().stat_in_folder(folder_fd, name, st);
}

int RecordingScanDisk::stat_open(int fd, struct stat *st) {
  if (fails("stat_open " + name_of(fd))) return fail_errno;
  return real().stat_open(fd, st);
}

void RecordingScanDisk::close(int fd) {
  const std::string name = name_of(fd);
  {
    std::lock_guard lock(mutex_);
    // Forgotten before the real close: once the number is free, another thread's open may reuse
    // it, and erasing later would drop the new name.
    names_.erase(fd);
    listing_.erase(fd);
  }
  // The answer is ignored, so the descriptor is closed whatever fail_read says.
  fails("close " + name);
  real().close(fd);
}
