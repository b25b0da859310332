// A disk for tests: each call goes on to the real disk and is recorded in order
// ("sync proj.td"), and the call of a chosen number fails instead, as a faulty
// disk would make it fail, with the reason chosen: a write or an append then
// puts half of its bytes down first, a close still releases its descriptor. The
// scan's reads have a double of their own (recording_scan_disk.h).
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"

// Where a call's record stands in calls: the first one, or the first after the
// position given; calls.size() when there is none.
std::size_t index_of(const std::vector<std::string> &calls, const std::string &call);
std::size_t index_after(const std::vector<std::string> &calls, std::size_t from,
                        const std::string &call);

class RecordingDisk final : public JournalDisk {
 public:
  std::vector<std::string> calls;  // "<call> <file name>", in the order made
  int fail_at = -1;                // the number (from 0) of the call that fails
  // Calls that fail, each with its errno: by the call's record ("replace j.td")
  // the first of them, with " #n" ("write_at j.td #2") the nth.
  std::map<std::string, int> fail_calls;
  int fail_errno = EIO;
  // Called with each call's record before the call is made: another run's doing
  // between two calls of this one.
  std::function<void(const std::string &call)> before_call;
  // The kind of folder the journal is told to lie in; none: the real one's.
  std::optional<FolderShare> share;

  int open(const std::string &path, int flags, Reason &why) override;
  std::string resolve(const std::string &path, Reason &why) override;
  int open_temporary(const std::string &path, std::string *name, Reason &why) override;
  long read_at(int fd, std::span<unsigned char> bytes, long offset, Reason &why) override;
  bool write_at(int fd, std::span<const unsigned char> bytes, long offset, Reason &why) override;
  long append(int fd, std::span<const char> bytes, Reason &why) override;
  long size(int fd, Reason &why) override;
  bool sync(int fd, Reason &why) override;
  bool truncate(int fd, long length, Reason &why) override;
  bool lock(int fd, Lock how, int wait_ms, Reason &why) override;
  Where still_at(int fd, const std::string &path, Reason &why) override;
  bool keep_owner(int old_fd, int new_fd, Reason &why) override;
  bool replace(int fd, const std::string &temp, const std::string &path, bool over_old,
               Reason &why) override;
  bool sync_folder(const std::string &path, Reason &why) override;
  bool remove(const std::string &path, Reason &why) override;
  bool close(int fd, Reason &why) override;
  // Passed on unrecorded: none of them can fail a run.
  long name_limit(const std::string &path) override;
  void remove_stale_temporaries(const std::string &path) override;
  FolderShare share_of(const std::string &path) override;
  bool stat_name(const std::string &path, Links links, struct stat *st) override;
  long read_whole(const std::string &path, std::span<char> bytes) override;

 private:
  // Records the call; true when this is the one that fails, its reason then
  // in why.
  bool failing(const std::string &call, const std::string &name, Reason &why);
  std::string name_of(int fd) const;
  std::map<int, std::string> names_;
  std::map<std::string, int> occurrences_;  // calls made so far, by record
};
