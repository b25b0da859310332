// What kind of folder a journal lies in, as far as its locks go: whether a flock
// taken here is seen by every machine that books into the folder, and whether
// the mount keeps a shared journal at all. Told from the file system's magic
// number (statfs) and the mount's entry in /proc/self/mountinfo.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

struct FolderShare {
  // A flock taken here reaches every client of the folder: a local file
  // system, NFS that does not keep its flocks locally, cifs that forwards them.
  bool flock_reaches_all = false;
  // The mount uploads whole files and enforces no exclusive create across
  // machines (rclone): bookings from other machines can be lost there.
  bool whole_file_uploads = false;
  std::string type;  // as mountinfo names it ("ext4", "fuse.sshfs"), else from the magic
};

// The parts of a mountinfo line that tell the folder's kind.
struct MountEntry {
  std::string point;    // where it is mounted, its octal escapes undone
  std::string device;   // "major:minor"
  std::string type;     // "nfs4", "fuse.sshfs"
  std::string options;  // the mount's options and the file system's, joined by ","
};

// One line of /proc/self/mountinfo; false when it is not one.
bool parse_mount_line(std::string_view line, MountEntry *entry);

// The entry of the mount that holds a folder, from the whole mountinfo text: of
// the mounts whose point holds the folder's real path, the deepest (the last
// of equals, which lies on top), one of the folder's own device first. False
// when none holds it.
bool mount_of(std::string_view mountinfo, std::string_view real_path, dev_t device,
              MountEntry *entry);

// The kind, from the statfs magic number and the mount's entry (an empty one
// when it was not found). The magic decides the family, so a mount cannot
// pass for a local one by its name; kernel is the running kernel's release
// ("6.1.0-13-amd64").
FolderShare share_from(unsigned long magic, const MountEntry &entry, std::string_view kernel);
