// A journal's disk held in memory, for the unit tests of the journal's files:
// files by their paths, descriptors with the flags they were opened with, and
// nothing on the real disk. Folders are not kept apart: any path can be made.
// Locks are always had at once (one run alone); a file stays where its name is
// until it is removed or replaced.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/disk.h"

class MemoryDisk final : public JournalDisk {
 public:
  // The bytes of the file a path names; "" when there is none.
  std::string text_of(const std::string &path) const;
  bool has(const std::string &path) const;
  void put(const std::string &path, const std::string &bytes);
  // Descriptors not closed yet.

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
  long name_limit(const std::string &path) override;
  void remove_stale_temporaries(const std::string &path) override;
  FolderShare share_of(const std::string &path) override;
  bool stat_name(const std::string &path, Links links, struct stat *st) override;
  long read_whole(const std::string &path, std::span<char> bytes) override;

 private:
  using Bytes = std::shared_ptr<std::string>;
  struct Open {
    Bytes file;
    int flags = 0;
  };
  // The open file of a descriptor, or null with EBADF.
  Open *open_file(int fd, Reason &why);
  std::map<std::string, Bytes> files_;
  std::map<int, Open> open_;
  int next_fd_ = 3;
};
