/*
 * Keeps files as shared byte strings that both the name table and the open descriptors point to. A
 * name can therefore be removed or given to another file while descriptors opened earlier go on
 * with the old bytes, as on a POSIX disk. Calls that take a descriptor look it up first and fail
 * with EBADF when it is not open; reads and writes also check its access mode.
 */
#include "support/memory_disk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Gives false so that a bool method can return it directly; the others follow it with a comma and
// their own failure value, -1 or null.
bool fail(Reason &why, int err) {
  why = host_reason(err);
  return false;
}

}  // namespace

std::string MemoryDisk::text_of(const std::string &path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? std::string() : *it->second;
}

bool MemoryDisk::has(const std::string &path) const { return files_.count(path) != 0; }

void MemoryDisk::put(const std::string &path, const std::string &bytes) {
  // A new string is made rather than the old one overwritten, so descriptors already open keep the
  // former bytes and still_at tells them their file was replaced.
  files_[path] = std::make_shared<std::string>(bytes);
}

MemoryDisk::Open *MemoryDisk::open_file(int fd, Reason &why) {
  const auto it = open_.find(fd);
  if (it == open_.end()) return fail(why, EBADF), nullptr;
  // The pointer holds until this descriptor is closed: opening others does not move the elements
  // of a std::map.
  return &it->second;
}

int MemoryDisk::open(const std::string &path, int flags, Reason &why) {
  auto it = files_.find(path);
  if (it != files_.end() && (flags & O_CREAT) && (flags & O_EXCL)) return fail(why, EEXIST), -1;
  if (it == files_.end()) {
    if (!(flags & O_CREAT)) return fail(why, ENOENT), -1;
    it = files_.emplace(path, std::make_shared<std::string>()).first;
  }
  // The string is shared, so every other descriptor open on this file sees it empty too.
  if (flags & O_TRUNC) it->second->clear();
  open_[next_fd_] = Open{it->second, flags};
  // Numbers only go up and are not used again, so a descriptor used after its close gets EBADF
  // instead of reaching a newer file.
  return next_fd_++;
}

std::string MemoryDisk::resolve(const std::string &path, Reason &) { return path; }

int MemoryDisk::open_temporary(const std::string &, std::string *name, Reason &) {
  name->clear();  // unnamed until it replaces a file
  // Only the descriptor holds these bytes: they vanish at its close unless replace has put them
  // under a path.
  open_[next_fd_] = Open{std::make_shared<std::string>(), O_RDWR};
  return next_fd_++;
}

long MemoryDisk::read_at(int fd, std::span<unsigned char> bytes, long offset, Reason &why) {
  const Open *o = open_file(fd, why);
  if (o == nullptr) return -1;
  // The access mode is a field to be masked out, not a set of single bits: O_RDONLY is commonly 0
  // and could not be tested with a plain &.
  if ((o->flags & O_ACCMODE) == O_WRONLY) return fail(why, EBADF), -1;
  const std::string &file = *o->file;
  if (offset >= long(file.size())) return 0;
  // A read across the end is cut short: with 10 bytes in the file, 4 wanted at offset 8 give 2.
  const std::size_t n = std::min(bytes.size(), file.size() - std::size_t(offset));
  std::memcpy(bytes.data(), file.data() + offset, n);
  return long(n);
}

bool MemoryDisk::write_at(int fd, std::span<const unsigned char> bytes, long offset, Reason &why) {
  const Open *o = open_file(fd, why);
  if (o == nullptr) return false;
  if ((o->flags & O_ACCMODE) == O_RDONLY) return fail(why, EBADF);
  std::string &file = *o->file;
  const std::size_t end = std::size_t(offset) + bytes.size();
  // A write past the end fills the gap with zero bytes: 4 bytes at offset 12 of a 10-byte file
  // make it 16 long, with bytes 10 and 11 zero.
  if (file.size() < end) file.resize(end);
  std::memcpy(file.data() + offset, bytes.data(), bytes.size());
  return true;
}

long MemoryDisk::append(int fd, std::span<const char> bytes, Reason &why) {
  const Open *o = open_file(fd, why);
  if (o == nullptr) return -1;
  if ((o->flags & O_ACCMODE) == O_RDONLY) return fail(why, EBADF), -1;
  // The bytes go to the present end, whether or not the file was opened with O_APPEND.
  o->file->append(bytes.data(), bytes.size());
  return long(bytes.size());
}

long MemoryDisk::size(int fd, Reason &why) {
  const Open *o = open_file(fd, why);
  return o == nullptr ? -1 : long(o->file->size());
}

bool MemoryDisk::sync(int fd, Reason &why) { return open_file(fd, why) != nullptr; }

bool MemoryDisk::truncate(int fd, long length, Reason &why) {
  const Open *o = open_file(fd, why);
  if (o == nullptr) return false;
  // A length beyond the end makes the file longer, filled with zero bytes.
  o->file->resize(std::size_t(length));
  return true;
}

bool MemoryDisk::lock(int fd, Lock, int, Reason &why) { return open_file(fd, why) != nullptr; }

Where MemoryDisk::still_at(int fd, const std::string &path, Reason &why) {
  const Open *o = open_file(fd, why);
  if (o == nullptr) return Where::failed;
  const auto it = files_.find(path);
  // The file's identity is compared, not its contents: another file with equal bytes counts as
  // replaced, and so does a name that is gone.
  return it != files_.end() && it->second == o->file ? Where::same : Where::replaced;
}

bool MemoryDisk::keep_owner(int old_fd, int new_fd, Reason &why) {
  return open_file(old_fd, why) != nullptr && open_file(new_fd, why) != nullptr;
}

bool MemoryDisk::replace(int fd, const std::string &, const std::string &path, bool over_old,
                         Reason &why) {
  const Open *o = open_file(fd, why);
  if (o == nullptr) return false;
  if (!over_old && has(path)) return fail(why, EEXIST);
  // The path now shares the descriptor's bytes, so later writes through fd show under that name.
  // Descriptors of the file it displaced keep the old bytes.
  files_[path] = o->file;
  return true;
}

bool MemoryDisk::sync_folder(const std::string &, Reason &) { return true; }

bool MemoryDisk::remove(const std::string &path, Reason &why) {
  // Only the name goes; the bytes last as long as a descriptor is open on them.
  return files_.erase(path) != 0 || fail(why, ENOENT);
}

bool MemoryDisk::close(int fd, Reason &why) { return open_.erase(fd) != 0 || fail(why, EBADF); }

long MemoryDisk::name_limit(const std::string &) { return 255; }

void MemoryDisk::remove_stale_temporaries(const std::string &) {}

FolderShare MemoryDisk::share_of(const std::string &) { return FolderShare{true, false, "memory"}; }

bool MemoryDisk::stat_name(const std::string &path, Links, struct stat *st) {
  const auto it = files_.find(path);
  if (it == files_.end()) return false;
  *st = {};
  st->st_mode = S_IFREG | 0644;
  st->st_size = off_t(it->second->size());
  return true;
}

long MemoryDisk::read_whole(const std::string &path, std::span<char> bytes) {
  const auto it = files_.find(path);
  if (it == files_.end()) return -1;
  // A file longer than the span is cut to it, and the count returned does not show that.
  const std::size_t n = std::min(bytes.size(), it->second->size());
  std::memcpy(bytes.data(), it->second->data(), n);
  return long(n);
}
