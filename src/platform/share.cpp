#include "platform/share.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr unsigned long fuse_magic = 0x65735546;
constexpr unsigned long nfs_magic = 0x6969;
constexpr unsigned long cifs_magic = 0xFF534D42;
constexpr unsigned long smb2_magic = 0xFE534D42;

// File systems on this machine's own disks or memory: every process that can
// open their files runs here, so a flock reaches them all.
struct LocalKind {
  unsigned long magic;
  const char *name;
};
constexpr LocalKind local_kinds[] = {
    {0xEF53, "ext4"},          {0x58465342, "xfs"},     {0x9123683E, "btrfs"},
    {0x01021994, "tmpfs"},     {0x858458F6, "ramfs"},   {0xF2F52010, "f2fs"},
    {0x3153464A, "jfs"},       {0x52654973, "reiserfs"}, {0x3434, "nilfs2"},
    {0xCA451A4E, "bcachefs"},  {0x2FC12FC1, "zfs"},     {0x794C7630, "overlay"},
    {0x4D44, "vfat"},          {0x2011BAB0, "exfat"},   {0x7366746E, "ntfs3"},
    {0x5346544E, "ntfs"},      {0x482B, "hfsplus"},     {0x4244, "hfs"},
    {0x15013346, "udf"},       {0x9660, "iso9660"},     {0x73717368, "squashfs"},
    {0xF15F, "ecryptfs"},      {0xE0F5E1E2, "erofs"},
};

// cifs forwards a flock to the server as a byte-range lock only from Linux 5.5 on.
constexpr int cifs_flock_major = 5, cifs_flock_minor = 5;

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// mountinfo writes a blank, a tab, a line feed and a backslash in a path as an
// octal escape ("\040").
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Whether the mount point holds the path: the same path, or a folder above it.
bool holds(std::string_view point, std::string_view path) {
  if (point == "/") return !path.empty() && path[0] == '/';
  return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

bool has_option(std::string_view options, std::string_view option) {
  std::size_t at = 0;
  while (at <= options.size()) {
    const std::size_t end = std::min(options.find(',', at), options.size());
    if (options.substr(at, end - at) == option) return true;
    at = end + 1;
  }
  return false;
}

bool kernel_before(std::string_view release, int major, int minor) {
  int got_major = 0, got_minor = 0;
  if (std::sscanf(std::string(release).c_str(), "%d.%d", &got_major, &got_minor) != 2) return true;
  return got_major < major || (got_major == major && got_minor < minor);
}

std::string hex_name(unsigned long magic) {
  char text[32];
  std::snprintf(text, sizeof text, "type 0x%lx", magic);
  return text;
}

// A flock reaches the server, and so every client, unless the mount keeps it here.
bool nfs_flock_reaches_all(std::string_view options) {
  return !has_option(options, "local_lock=flock") && !has_option(options, "local_lock=all");
}

bool cifs_flock_reaches_all(std::string_view options, std::string_view kernel) {
  return !has_option(options, "nobrl") && !kernel_before(kernel, cifs_flock_major, cifs_flock_minor);
}

}  // namespace

bool parse_mount_line(std::string_view line, MountEntry *entry) {
  const std::vector<std::string_view> f = fields_of(line);
  // id, parent, major:minor, root, point, options, optional fields, "-", type, source, options
  const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
  if (f.size() < 10 || dash - f.begin() < 6 || f.end() - dash < 4) return false;
  entry->device = std::string(f[2]);
  entry->point = unescaped(f[4]);
  entry->type = unescaped(dash[1]);
  entry->options = std::string(f[5]) + "," + std::string(dash[3]);
  return true;
}

bool mount_of(std::string_view mountinfo, std::string_view real_path, dev_t device,
              MountEntry *entry) {
  const std::string own_device =
      std::to_string(major(device)) + ":" + std::to_string(minor(device));
  bool found = false, found_own = false;
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
    MountEntry e;
    if (parse_mount_line(mountinfo.substr(at, end - at), &e) && holds(e.point, real_path)) {
      const bool own = e.device == own_device;
      const bool better = !found || (own && !found_own) ||
                          (own == found_own && e.point.size() >= entry->point.size());
      if (better) {
        *entry = e;
        found = true;
        found_own = own;
      }
    }
    at = end + 1;
  }
  return found;
}

FolderShare share_from(unsigned long magic, const MountEntry &entry, std::string_view kernel) {
  FolderShare share;
  share.type = entry.type;
  if (magic == fuse_magic) {
    // Whatever a FUSE mount calls itself, its flocks stay in this kernel
    // unless the file system forwards them, which nothing here can see.
    if (share.type.empty()) share.type = "fuse";
    share.whole_file_uploads = share.type == "fuse.rclone";
    return share;
  }
  if (magic == nfs_magic) {
    if (share.type.empty()) share.type = "nfs";
    share.flock_reaches_all = !entry.type.empty() && nfs_flock_reaches_all(entry.options);
    return share;
  }
  if (magic == cifs_magic || magic == smb2_magic) {
    if (share.type.empty()) share.type = "cifs";
    share.flock_reaches_all = !entry.type.empty() && cifs_flock_reaches_all(entry.options, kernel);
    return share;
  }
  for (const LocalKind &k : local_kinds) {
    if (k.magic != magic) continue;
    if (share.type.empty()) share.type = k.name;
    share.flock_reaches_all = true;
    return share;
  }
  if (share.type.empty()) share.type = hex_name(magic);
  return share;
}
