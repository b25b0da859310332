#include "platform/share.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <string>

#include "platform/disk.h"
#include "support/bindfs_mount.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned long ext4 = 0xEF53, fuse = 0x65735546, nfs = 0x6969, cifs = 0xFF534D42,
                        smb2 = 0xFE534D42, unknown = 0x12345678;
constexpr unsigned long xfs = 0x58465342, btrfs = 0x9123683E, tmpfs = 0x01021994,
                        overlayfs = 0x794C7630;

MountEntry entry_of(const std::string &line) {
  MountEntry e;
  EXPECT_TRUE(parse_mount_line(line, &e)) << line;
  return e;
}

// Where a flock reaches every client and where it may stay on this machine,
// from the magic number and the mount's line; a mount's own name never makes
// a share pass for a local folder.
TEST(Share, TheMagicAndTheMountsOptionsTellWhereAFlockReaches) {
  const struct {
    const char *what;
    unsigned long magic;
    std::string line;  // "" for a mount not found
    bool reaches_all, whole_files;
    const char *type;
  } cases[] = {
      {"ext4", ext4, "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw,discard", true, false, "ext4"},
      {"ext4, no mount line", ext4, "", true, false, "ext4"},
      {"sshfs", fuse, "50 32 0:44 / /mnt/a rw,nosuid - fuse.sshfs u@h:/x rw,user_id=0", false,
       false, "fuse.sshfs"},
      {"bindfs", fuse, "50 32 0:44 / /mnt/a rw - fuse /srv/x rw,default_permissions", false, false,
       "fuse"},
      {"rclone", fuse, "51 32 0:45 / /mnt/r rw - fuse.rclone remote: rw,user_id=0", false, true,
       "fuse.rclone"},
      {"a FUSE mount that calls itself ext4", fuse, "52 32 0:46 / /mnt/l rw - fuse.ext4 /dev/sda1 rw",
       false, false, "fuse.ext4"},
      {"a FUSE mount, no mount line", fuse, "", false, false, "fuse"},
      {"NFSv4", nfs, "60 32 0:50 / /home rw shared:1 - nfs4 srv:/home rw,vers=4.2,local_lock=none",
       true, false, "nfs4"},
      {"NFSv3 with posix locks only local", nfs,
       "60 32 0:50 / /home rw - nfs srv:/home rw,vers=3,local_lock=posix", true, false, "nfs"},
      {"NFS keeping flocks here", nfs,
       "60 32 0:50 / /home rw - nfs4 srv:/home rw,vers=4.2,local_lock=flock", false, false, "nfs4"},
      {"NFS without lock", nfs, "60 32 0:50 / /home rw - nfs srv:/home rw,nolock,local_lock=all",
       false, false, "nfs"},
      {"NFS, options not known", nfs, "", false, false, "nfs"},
      {"cifs", cifs, "70 32 0:60 / /smb rw - cifs //srv/share rw,vers=3.1.1,cache=strict", true,
       false, "cifs"},
      {"cifs with nobrl", cifs, "70 32 0:60 / /smb rw - cifs //srv/share rw,nobrl,vers=3", false,
       false, "cifs"},
      {"smb3", smb2, "70 32 0:60 / /smb rw - smb3 //srv/share rw,vers=3.1.1", true, false, "smb3"},
      {"a file system not known", unknown, "80 32 0:70 / /x rw - weirdfs none rw", false, false,
       "weirdfs"},
      {"not known, no line", unknown, "", false, false, "type 0x12345678"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const MountEntry entry = c.line.empty() ? MountEntry{} : entry_of(c.line);
    const FolderShare share = share_from(c.magic, entry, "6.1.0-13-amd64");
    EXPECT_EQ(share.flock_reaches_all, c.reaches_all);
    EXPECT_EQ(share.whole_file_uploads, c.whole_files);
    EXPECT_EQ(share.type, c.type);
  }
  // cifs forwards a flock to the server only from Linux 5.5 on.
  const MountEntry smb = entry_of("70 32 0:60 / /smb rw - cifs //srv/share rw,vers=3");
  EXPECT_FALSE(share_from(cifs, smb, "5.4.0-150-generic").flock_reaches_all);
  EXPECT_TRUE(share_from(cifs, smb, "5.10.0").flock_reaches_all);
}

// The mount that holds a folder: the deepest point above it, a mount on top of
// another at one point winning, one of the folder's own device first. Escaped
// blanks in a point are read as blanks; lines that are none are passed over.
TEST(Share, TheMountOfAFolderIsTheDeepestPointAboveIt) {
  const std::string info =
      "32 2 254:0 / / rw - ext4 /dev/vda rw\n"
      "not a mount line\n"
      "40 32 0:44 / /srv/team\\040share rw - fuse.sshfs h:/x rw\n"
      "41 40 0:45 / /srv/team\\040share/sub rw - nfs4 h:/y rw,local_lock=none\n"
      "42 40 0:46 / /srv/team\\040share rw - fuse.rclone r: rw\n"
      "43 32 0:47 / /srv rw - tmpfs tmpfs rw\n"
      "44 32 254:0 /data /mnt/bind rw - ext4 /dev/vda rw\n"
      "45 44 0:48 / /mnt/bind/nfs rw - nfs4 h:/z rw,local_lock=flock\n";
  const struct {
    const char *path;
    dev_t device;
    const char *type;
  } cases[] = {
      {"/srv/team share/j", makedev(0, 46), "fuse.rclone"},
      {"/srv/team share/sub/deeper", makedev(0, 45), "nfs4"},
      {"/srv/team shared", makedev(0, 47), "tmpfs"},
      {"/home/u", makedev(254, 0), "ext4"},
      // A device that no line names: the deepest point all the same.
      {"/srv/team share/sub", makedev(9, 9), "nfs4"},
      // A folder of a bind mount, beside a deeper mount of another device.
      {"/mnt/bind/nfs-like/j", makedev(254, 0), "ext4"},
      {"/mnt/bind/nfs/j", makedev(0, 48), "nfs4"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    MountEntry e;
    ASSERT_TRUE(mount_of(info, c.path, c.device, &e));
    EXPECT_EQ(e.type, c.type);
  }
  MountEntry none;
  EXPECT_FALSE(mount_of("not a mount line\n", "/x", makedev(1, 1), &none));
}

// Whether a folder lies on one of a few file systems that are surely this
// machine's own, told by its magic number alone (ext2/3/4 share one).
bool on_a_local_file_system(const std::string &dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return false;
  for (unsigned long magic : {ext4, xfs, btrfs, tmpfs, overlayfs})
    if (static_cast<unsigned long>(fs.f_type) == magic) return true;
  return false;
}

// The real disk on this machine's own temporary folder, and on bindfs mounts
// of it: one as it is, one named as rclone, one that calls itself ext4.
TEST(Share, TheRealDiskTellsALocalFolderFromFuseMounts) {
  TempDir dir, points;
  const FolderShare local = real_journal_disk().share_of(dir / "j.td");
  if (on_a_local_file_system(dir.path))
    EXPECT_TRUE(local.flock_reaches_all) << local.type;
  else
    skip_part("the temporary folder lies on " + local.type + ", none of the local file systems known here",
              "the local folder");
  SKIP_WHEN(bindfs_missing());
  const struct {
    const char *options;
    bool whole_files;
    const char *type;
  } mounts[] = {{"", false, "fuse"}, {"subtype=rclone", true, "fuse.rclone"},
                {"subtype=ext4", false, "fuse.ext4"}};
  for (const auto &m : mounts) {
    SCOPED_TRACE(m.type);
    const std::string point = points / m.type;
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    BindfsMount mount(dir.path, point, m.options);
    SKIP_WHEN(mount.why_not);
    const FolderShare share = real_journal_disk().share_of(point + "/j.td");
    EXPECT_FALSE(share.flock_reaches_all);
    EXPECT_EQ(share.whole_file_uploads, m.whole_files);
    EXPECT_EQ(share.type, m.type);
  }
}

}  // namespace
