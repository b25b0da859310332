// The scan's reads for tests: each read goes on to the host's own and is
// recorded in order ("stat_path src/a.c"), and any of them can be made to
// fail as the host would fail it.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/scan_disk.h"

class RecordingScanDisk final : public ScanDisk {
 public:
  // "<call> <path>" ("stat_in_folder <folder>/<name>", "read_folder <folder>"),
  // in the order made. The lookup pool's threads read in parallel, so the reads
  // of one batch of the pool come in any order among themselves.
  std::vector<std::string> reads;
  // Asked with each read's record before the read is made: true fails it, with
  // fail_errno. Asked on the thread that makes the read, outside the
  // recorder's lock: the pool's threads may be in it at once.
  std::function<bool(const std::string &read)> fail_read;
  int fail_errno = EIO;

  // How many folders' listings were begun (a folder opened and read), all told.
  std::size_t listings();
  // How many of the reads so far begin with this.
  long reads_of(const std::string &start);

  Opened open_text(const std::string &path) override;
  long read_text(int fd, std::span<char> bytes) override;
  Opened open_folder(const std::string &path) override;
  long read_folder(int fd, FolderEntries &entries) override;
  int stat_path(const std::string &path, struct stat *st) override;
  int stat_in_folder(int folder_fd, const char *name, struct stat *st) override;
  int stat_open(int fd, struct stat *st) override;
  void close(int fd) override;

 private:
  // Records a read; true when it is to fail.
  bool fails(const std::string &read);
  std::string name_of(int fd);
  Opened opened(Opened o, const std::string &name);  // o, its name kept when open
  std::mutex mutex_;  // the lookup pool's threads record their reads at once
  std::map<int, std::string> names_;
  std::set<int> listing_;  // open folders whose names are being read
  std::size_t listings_ = 0;
};
