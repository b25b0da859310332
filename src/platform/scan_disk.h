// What the track file's scan reads on the host: the track file itself, the
// folders its names lead to and the stats of those names; the DOS names of the
// journal's files find their case on the host through the same reads. Nothing
// here writes, and no failure here is a failure of the run: a name that is not
// there simply adds nothing. The lookup pool's threads call it in parallel, so
// every implementation is safe from any thread.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>

// Where the entries of a folder go as they are read.
class FolderEntries {
 public:
  virtual ~FolderEntries() = default;
  // One entry as the host lists it: its type (DT_REG, DT_DIR, DT_LNK,
  // DT_UNKNOWN, ...) and its name.
  virtual void add(unsigned char type, std::string_view name) = 0;
};

class ScanDisk {
 public:
  virtual ~ScanDisk() = default;
  // A descriptor opened to read, or -1 with the host's errno.
  struct Opened {
    int fd = -1;
    int error = 0;
  };
  // A text file, by the open rules of the journal's files (a regular file; in a
  // sticky folder others may write, none of another user's).
  virtual Opened open_text(const std::string &path) = 0;
  // The next bytes of a text file: how many, 0 at its end, -1 on failure.
  virtual long read_text(int fd, std::span<char> bytes) = 0;
  // A folder to list (the current one for an empty path).
  virtual Opened open_folder(const std::string &path) = 0;
  // The next entries of an open folder, as one read of the host gives them,
  // each handed to entries: how many, 0 at the end, -1 on failure.
  virtual long read_folder(int fd, FolderEntries &entries) = 0;
  // stat with links followed, of a path, of a name in an open folder, of an
  // open descriptor: 0 with *st filled, else the host's errno.
  virtual int stat_path(const std::string &path, struct stat *st) = 0;
  virtual int stat_in_folder(int folder_fd, const char *name, struct stat *st) = 0;
  virtual int stat_open(int fd, struct stat *st) = 0;
  // Closes a descriptor opened here.
  virtual void close(int fd) = 0;
};

// The host's own reads. It holds nothing of its own, so one serves every caller.
ScanDisk &real_scan_disk();

// One stat asked for and its answer, made later or on another thread.
struct StatRequest {
  std::string path;  // empty: nothing to ask the host, the answer is ENOENT
  int error = 0;     // 0 when the stat succeeded (st filled), else its errno
  struct stat st {};
};

// Makes the stat asked for.
void make_stat(ScanDisk &disk, StatRequest &request);
