// A real FUSE file system for a test: a bindfs mount of a folder, so that
// every call on its files goes through a file system process, as on a share.
#pragma once

#include <string>

#include "support/temp_dir.h"

// Why no bindfs mount can be made here (no /dev/fuse, no bindfs), or "".
std::string bindfs_missing();

struct BindfsMount {
  std::string point;
  std::string why_not;  // "" once mounted, else why the mount failed
  // Mounts source at point (an empty folder) with bindfs's own options added.
  BindfsMount(const std::string &source, const std::string &point, const std::string &options = "");
  ~BindfsMount();  // unmounts
  BindfsMount(const BindfsMount &) = delete;
  BindfsMount &operator=(const BindfsMount &) = delete;
};

// A folder of its own and one bindfs mount of it, each in a temporary folder;
// why it could not be mounted in mount.why_not.
struct MountedFolder {
  TempDir served, points;
  std::string point;
  BindfsMount mount;
  explicit MountedFolder(const std::string &options = "");
};
