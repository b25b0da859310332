// The scratch folders of test processes killed outright, watchdog and all, are
// removed by the next test process; nothing that a live process holds, nothing
// new, and nothing that only looks like one is touched.
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Sets a folder's (or a link's own) times two minutes back.
void make_old(const std::string &path) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 120;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string scratch_named(const TempDir &parent, const std::string &suffix) {
  return parent / (std::string(scratch_prefix) + suffix);
}

TEST(ScratchFolders, OnlyOldOnesThatNobodyHoldsAreRemoved) {
  TempDir parent;
  TempDir elsewhere;
  write_file(elsewhere / "kept", "x");

  const std::string abandoned = scratch_named(parent, "abandoned");
  const std::string held = scratch_named(parent, "held");
  const std::string fresh = scratch_named(parent, "fresh");
  const std::string other = parent / "other-folder";
  const std::string link = scratch_named(parent, "link");
  for (const std::string &d : {abandoned, held, fresh, other}) {
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    write_file(d + "/file", "x");
  }
  ASSERT_EQ(symlink(elsewhere.path.c_str(), link.c_str()), 0);
  for (const std::string &d : {abandoned, held, other, link}) make_old(d);

  // Held as a live test process and its watchdog hold their folder.
  const int hold = open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(hold, 0);
  ASSERT_EQ(flock(hold, LOCK_SH), 0);

  remove_abandoned_scratch(parent.path);
  close(hold);

  EXPECT_FALSE(file_exists(abandoned));
  for (const std::string &d : {held, fresh, other}) EXPECT_TRUE(file_exists(d + "/file")) << d;
  EXPECT_TRUE(file_exists(link));
  EXPECT_TRUE(file_exists(elsewhere / "kept"));
}

TEST(ScratchFolders, ThisProcesssOwnFolderIsHeldWhileItLives) {
  const std::string own = scratch_dir();
  make_old(own);
  const std::string parent = own.substr(0, own.rfind('/'));
  remove_abandoned_scratch(parent);
  EXPECT_TRUE(file_exists(own));
}

}  // namespace
