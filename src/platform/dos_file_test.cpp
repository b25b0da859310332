#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::vector<unsigned char> record(400, 0xA8);

// Runs the step in a child process set up by the fault: 0 when the step
// succeeded, 1 when it failed, anything else when the fault could not be set up.
int in_child(const std::function<void()> &fault, const std::function<bool()> &step) {
  pid_t pid = fork();
  if (pid == 0) {
    fault();
    // _exit skips destructors and exit handlers, so the child doesn't remove the temporary folder
    // that the parent still has to check.
    _exit(step() ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// The replacement as create makes it, from start to end, once asked about a file
// that is there.
bool replace_file(const std::string &path, std::span<const unsigned char> bytes) {
  JournalFiles files;
  Replacement r;
  r.over_old = true;
  Reason why;
  const bool ok = replacement_begin(files, path, r, why) &&
                  replacement_write(files, r, bytes, why) && replacement_commit(files, r, why);
  return replacement_end(files, r, why) && ok;
}

mode_t mode_of(const std::string &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST(ReplaceFile, ReplacesTheWholeFileAndKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir / "proj.td";
  write_file(path, std::string(1000, 'o'));
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(replace_file(path, record));
  EXPECT_EQ(read_file(path), std::string(400, '\xA8'));
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"proj.td"});
}

TEST(ReplaceFile, MakesANewFileReadableByAll) {
  TempDir dir;
  const std::string path = dir / "proj.td";
  // The mask is fixed because the expected mode depends on it: 0666 without 022 gives 0644.
  mode_t old_mask = umask(022);
  ASSERT_TRUE(replace_file(path, record));
  umask(old_mask);
  EXPECT_EQ(mode_of(path), 0644u);
  EXPECT_EQ(read_file(path).size(), 400u);
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir / "proj.td";
  write_file(path, "the old journal");
  auto full_disk = [] {
    // Past the limit the default signal would kill the child; ignored, the write of 400 bytes
    // against a limit of 100 fails with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
  };
  EXPECT_EQ(in_child(full_disk, [&] { return replace_file(path, record); }), 1);
  EXPECT_EQ(read_file(path), "the old journal");
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"proj.td"});
}

TEST(ReplaceFile, WhatTheUserMayNotWriteIsLeftAlone) {
  // Root passes every mode: as root the child becomes an unprivileged user.
  const int uid = getuid() == 0 ? unprivileged_uid() : -1;
  if (getuid() == 0 && uid < 0) GTEST_SKIP() << "no unprivileged user (nobody) to run as";
  auto other_user = [uid] {
    // The group changes first, since after setuid the process may no longer change it.
    if (uid >= 0 && (setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0)) _exit(2);
  };
  struct Case {
    const char *what;
    mode_t dir_mode, file_mode;
  };
  const Case cases[] = {{"directory without write permission", 0555, 0666},
                        {"read-only file", 0777, 0444}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string sub = dir / "journal";
    mkdir(sub.c_str(), 0755);
    const std::string path = sub + "/proj.td";
    write_file(path, "the old journal");
    chmod(path.c_str(), c.file_mode);
    chmod(sub.c_str(), c.dir_mode);
    EXPECT_EQ(in_child(other_user, [&] { return replace_file(path, record); }), 1);
    EXPECT_EQ(read_file(path), "the old journal");
    EXPECT_EQ(names_in(sub), std::set<std::string>{"proj.td"});
    chmod(sub.c_str(), 0755);  // so that the folder can be removed
  }
}
