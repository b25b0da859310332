/*
 * Stands between the program and the real disk, noting calls by name and making chosen ones fail.
 * Most methods first ask failing, which records the call and decides its fate, and go on to the
 * real disk only if it lets them. Since later calls bring only a descriptor, the opening calls
 * remember a name for it, and close forgets that name. A few queries skip the record.
 */
#include "support/recording_disk.h"

#include <unistd.h>

#include <algorithm>

namespace {

JournalDisk &journal() { return real_journal_disk(); }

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
  // A search that found nothing gives calls.size(), and passing that on as from must not step past
  // the end: with 3 calls and from 3, the search starts at 3 and finds nothing.
  const auto start = calls.begin() + long(std::min(from + 1, calls.size()));
  return std::size_t(std::find(start, calls.end(), call) - calls.begin());
}

bool RecordingDisk::failing(const std::string &call, const std::string &name, Reason &why) {
  const std::string record = call + " " + name;
  // The size before this call is added is the call's own number, counted from 0.
  int err = int(calls.size()) == fail_at ? fail_errno : 0;
  // Failed calls count as well: after a failed first write to j.td, the next is "write_at j.td
  // #2".
  const std::string nth = record + " #" + std::to_string(++occurrences_[record]);
  for (const std::string &key : {record, nth}) {
    if (const auto it = fail_calls.find(key); it != fail_calls.end()) {
      err = it->second;
      // A key is used up by the call it fails, so a retry of the same call can succeed. Its errno
      // takes the place of fail_errno when both apply.
      fail_calls.erase(it);
      break;
    }
  }
  calls.push_back(record);
  // The outcome is settled by now: a hook that changes fail_at or fail_calls affects later calls
  // only. It also runs before a call that will fail.
  if (before_call) before_call(calls.back());
  if (err != 0) why = host_reason(err);
  return err != 0;
}

std::string RecordingDisk::name_of(int fd) const {
  const auto it = names_.find(fd);
  // A descriptor not opened through this disk, or already closed, is recorded as "?".
  return it == names_.end() ? "?" : it->second;
}

int RecordingDisk::open(const std::string &path, int flags, Reason &why) {
  if (failing("open", base_of(path), why)) return -1;
  const int fd = journal().open(path, flags, why);
  // Records carry no folder, so tests can name them whatever the temporary folder is called; files
  // of the same name in two folders share one record and one count.
  if (fd >= 0) names_[fd] = base_of(path);
  return fd;
}

std::string RecordingDisk::resolve(const std::string &path, Reason &why) {
  if (failing("resolve", base_of(path), why)) return {};
  return journal().resolve(path, why);
}

int RecordingDisk::open_temporary(const std::string &path, std::string *name, Reason &why) {
  if (failing("open_temporary", base_of(path), why)) return -1;
  const int fd = journal().open_temporary(path, name, why);
  // A fixed name keeps the record predictable. It stays with the descriptor even after replace has
  // given the file its final name.
  if (fd >= 0) names_[fd] = "temporary";
  return fd;
}

long RecordingDisk::read_at(int fd, std::span<unsigned char> bytes, long offset, Reason &why) {
  if (failing("read_at", name_of(fd), why)) return -1;
  return journal().read_at(fd, bytes, offset, why);
}

bool RecordingDisk::write_at(int fd, std::span<const unsigned char> bytes, long offset,
                             Reason &why) {
  if (failing("write_at", name_of(fd), why)) {
    // A reason of its own for the half write, so that the chosen one in why is not overwritten.
    Reason half;
    journal().write_at(fd, bytes.first(bytes.size() / 2), offset, half);
    return false;
  }
  return journal().write_at(fd, bytes, offset, why);
}

long RecordingDisk::append(int fd, std::span<const char> bytes, Reason &why) {
  if (failing("append", name_of(fd), why)) {
    Reason half;
    // Unlike write_at, this reports a short count instead of -1: a failing append of 9 bytes gives
    // 4 when the disk takes them, with the chosen reason in why.
    return journal().append(fd, bytes.first(bytes.size() / 2), half);
  }
  return journal().append(fd, bytes, why);
}

long RecordingDisk::size(int fd, Reason &why) {
  if (failing("size", name_of(fd), why)) return -1;
  return journal().size(fd, why);
}

bool RecordingDisk::sync(int fd, Reason &why) {
  if (failing("sync", name_of(fd), why)) return false;
  return journal().sync(fd, why);
}

bool RecordingDisk::truncate(int fd, long length, Reason &why) {
  if (failing("truncate", name_of(fd), why)) return false;
  return journal().truncate(fd, length, why);
}

bool RecordingDisk::lock(int fd, Lock how, int wait_ms, Reason &why) {
  // The kind of lock is part of the record, so a test can make the unlock fail and leave the
  // locking alone.
  const char *what = how == Lock::shared ? "lock_shared" : how == Lock::exclusive ? "lock" : "unlock";
  if (failing(what, name_of(fd), why)) return false;
  return journal().lock(fd, how, wait_ms, why);
}

Where RecordingDisk::still_at(int fd, const std::string &path, Reason &why) {
  if (failing("still_at", name_of(fd), why)) return Where::failed;
  return journal().still_at(fd, path, why);
}

bool RecordingDisk::keep_owner(int old_fd, int new_fd, Reason &why) {
  // Two descriptors take part; the record names the new file, often "temporary".
  if (failing("keep_owner", name_of(new_fd), why)) return false;
  return journal().keep_owner(old_fd, new_fd, why);
}

bool RecordingDisk::replace(int fd, const std::string &temp, const std::string &path,
                            bool over_old, Reason &why) {
  // Recorded under the final name, not the temporary one. A failure here leaves both files as they
  // were.
  if (failing("replace", base_of(path), why)) return false;
  return journal().replace(fd, temp, path, over_old, why);
}

bool RecordingDisk::sync_folder(const std::string &path, Reason &why) {
  if (failing("sync_folder", base_of(path), why)) return false;
  return journal().sync_folder(path, why);
}

bool RecordingDisk::remove(const std::string &path, Reason &why) {
  if (failing("remove", base_of(path), why)) return false;
  return journal().remove(path, why);
}

bool RecordingDisk::close(int fd, Reason &why) {
  // The name is taken and dropped before the outcome is known, because the descriptor is given up
  // even in a failing close and the system may hand its number out again.
  const std::string name = name_of(fd);
  names_.erase(fd);
  // The system's own close is called here, so the chosen reason in why stays as it is.
  if (failing("close", name, why)) {
    ::close(fd);
    return false;
  }
  return journal().close(fd, why);
}

// Because this call and the other unrecorded ones do not enter calls, they do not shift the
// numbers that fail_at counts.
long RecordingDisk::name_limit(const std::string &path) { return journal().name_limit(path); }

void RecordingDisk::remove_stale_temporaries(const std::string &path) {
  journal().remove_stale_temporaries(path);
}

FolderShare RecordingDisk::share_of(const std::string &path) {
  // A test can set the folder's kind here without having such a folder.
  return share ? *share : journal().share_of(path);
}

bool RecordingDisk::stat_name(const std::string &path, Links links, struct stat *st) {
  return journal().stat_name(path, links, st);
}

long RecordingDisk::read_whole(const std::string &path, std::span<char> bytes) {
  return journal().read_whole(path, bytes);
}
