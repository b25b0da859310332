/*
 * Checks which names open_regular accepts, using real files, links, FIFOs and folders made in
 * temporary directories. Each test builds its tree first, then opens names through one helper that
 * keeps only success or failure. Two tests also ask the journal's disk to resolve a link, so that
 * opening and resolving are held to the same outcome. The ownership test needs root, since it
 * gives files away to other users.
 */
#include "platform/open_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/disk.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Whether the open rules let the name be opened with the flags; the file is closed again.
bool opens(const std::string &path, int flags) {
  const int fd = open_regular(path, flags);
  // Nothing is closed after a refusal, so errno still holds open_regular's reason when a test
  // reads it next.
  if (fd >= 0) close(fd);
  return fd >= 0;
}

TEST(OpenRules, RegularFilesOnlyWithLinksCountingAsTheirTargets) {
  TempDir dir;
  write_file(dir / "plain", "x");
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Relative targets are taken from the link's folder, so "to link" reaches plain in two hops.
  // "loop" names itself and ends with ELOOP once eight links have been followed.
  for (const auto &[link, target] : {std::pair{"to plain", "plain"}, {"to link", "to plain"},
                                     {"to device", "/dev/null"}, {"to folder", "folder"},
                                     {"loop", "loop"}})
    ASSERT_EQ(symlink(target, (dir / link).c_str()), 0);
  struct Case {
    const char *name;
    int flags;
    bool opens;
  };
  // Without O_NONBLOCK in the open, either fifo case would hang the test, as nobody holds the
  // other end.
  const Case cases[] = {
      {"plain", O_RDONLY, true},       {"plain", O_WRONLY | O_APPEND, true},
      {"to plain", O_RDWR, true},      {"to link", O_RDONLY, true},
      {"folder", O_RDONLY, false},     {"fifo", O_RDONLY, false},
      {"fifo", O_WRONLY, false},       {"to device", O_WRONLY | O_APPEND, false},
      {"to folder", O_RDONLY, false},  {"loop", O_RDONLY, false},
      {"missing", O_RDONLY, false},
  };
  for (const Case &c : cases) EXPECT_EQ(opens(dir / c.name, c.flags), c.opens) << c.name;
  EXPECT_EQ(read_file(dir / "plain"), "x");
}

TEST(OpenRules, ALinkToANewFileCreatesItsTarget) {
  TempDir dir;
  // The link dangles at first: O_CREAT has to act on the target's name, beside the link.
  ASSERT_EQ(symlink("target.log", (dir / "j.log").c_str()), 0);
  EXPECT_TRUE(opens(dir / "j.log", O_WRONLY | O_APPEND | O_CREAT));
  EXPECT_TRUE(file_exists(dir / "target.log"));
  Reason why;
  EXPECT_EQ(real_journal_disk().resolve(dir / "j.log", why), dir.path + "/target.log");
}

// The rule of protected_symlinks and protected_regular, whatever the kernel's own
// setting: in a sticky folder that all may write, what another user owns is not
// used; this user's own and the folder owner's are.
TEST(OpenRules, AnotherUsersFileOrLinkInAStickyFolderIsRefused) {
  const int other = unprivileged_uid();
  if (getuid() != 0 || other < 0)
    GTEST_SKIP() << "making a file that belongs to another user needs root and a user nobody";
  TempDir dir, elsewhere;
  chmod(dir.path.c_str(), 01777);
  // The folder's owner is trusted.
  ASSERT_EQ(chown(dir.path.c_str(), uid_t(other), gid_t(other)), 0);
  // The target belongs to this user, so only a link's own owner can decide the outcome.
  write_file(elsewhere / "target", "x");
  for (const char *name : {"mine", "others", "owners"})
    ASSERT_EQ(symlink((elsewhere / "target").c_str(), (dir / (std::string(name) + ".link")).c_str()), 0);
  write_file(dir / "others.file", "x");
  // Neither this user nor the folder's owner.
  const uid_t third = uid_t(other) + 1;
  // lchown changes the link itself; chown would follow it and give away the target.
  ASSERT_EQ(lchown((dir / "others.link").c_str(), third, third), 0);
  ASSERT_EQ(chown((dir / "others.file").c_str(), third, third), 0);
  ASSERT_EQ(lchown((dir / "owners.link").c_str(), uid_t(other), gid_t(other)), 0);
  EXPECT_TRUE(opens(dir / "mine.link", O_RDONLY));
  EXPECT_TRUE(opens(dir / "owners.link", O_RDONLY));
  EXPECT_FALSE(opens(dir / "others.link", O_RDONLY));
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(opens(dir / "others.file", O_WRONLY | O_APPEND | O_CREAT));
  Reason why;
  EXPECT_EQ(real_journal_disk().resolve(dir / "others.link", why), "");
  EXPECT_EQ(why.err, EACCES);
  chmod(dir.path.c_str(), 0777);  // without the sticky bit no rule applies
  EXPECT_TRUE(opens(dir / "others.link", O_RDONLY));
}

}  // namespace
