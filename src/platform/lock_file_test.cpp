#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/failure_reason.h"
#include "platform/wait.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// The lock files and what tells of their owners, on the host's disk.
JournalDisk &disk = real_journal_disk();

// The number of a process that has ended and been reaped.
long ended_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return long(pid);
}

LockOwner elsewhere() {
  LockOwner o = this_run(disk);
  o.host = "elsewhere";
  o.pid = 4242;
  o.since = (long long)std::time(nullptr) - 75;
  return o;
}

TEST(LockFile, ItsTextNamesTheOwnerAndOnlySuchATextDoes) {
  const LockOwner here = this_run(disk);
  EXPECT_EQ(here.pid, long(getpid()));
  EXPECT_FALSE(here.host.empty());
  LockOwner read;
  ASSERT_TRUE(parse_lock_file(lock_file_text(here), &read));
  EXPECT_EQ(read.host, here.host);
  EXPECT_EQ(read.boot, here.boot);
  EXPECT_EQ(read.pid_space, here.pid_space);
  EXPECT_EQ(read.pid, here.pid);
  EXPECT_EQ(read.started, here.started);
  EXPECT_EQ(read.since, here.since);
  // A host name that would break the line is written as one word.
  LockOwner odd = here;
  odd.host = "a host=with\nbreaks";
  ASSERT_TRUE(parse_lock_file(lock_file_text(odd), &read));
  EXPECT_EQ(read.host, "a?host?with?breaks");
  EXPECT_EQ(read.pid, here.pid);
  for (const std::string &text :
       {std::string(), std::string("\0\xff\x01", 3), std::string(5000, 'x'),
        std::string("someone's lock\n"), std::string("tesseda lock pid=12\n"),
        std::string("tesseda lock host=h pid=abc\n"), std::string("tesseda lock host=h pid=0\n"),
        std::string("tesseda lock host=h pid=99999999999\n")}) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(parse_lock_file(text, &read));
  }
}

// Gone means: on this host, and its boot is over or its process ended (a
// process of that number that started at another time is another one).
// Nothing is known of another host's processes, nor of another namespace's.
TEST(LockFile, AnOwnerIsGoneOnlyWhenThisHostCanTell) {
  const LockOwner here = this_run(disk);
  const auto with = [&](auto change) {
    LockOwner o = here;
    change(o);
    return o;
  };
  const struct {
    const char *what;
    LockOwner owner;
    bool gone;
  } cases[] = {
      {"this run", here, false},
      {"a process that ended", with([](LockOwner &o) { o.pid = ended_pid(); }), true},
      {"an earlier boot of this host", with([](LockOwner &o) { o.boot = "another-boot"; }), true},
      {"this process number, started at another time",
       with([](LockOwner &o) { o.started += 1; }), true},
      {"this process number, its start not known", with([](LockOwner &o) { o.started = -1; }),
       false},
      {"another host", with([](LockOwner &o) { o.host = "elsewhere"; o.pid = ended_pid(); }),
       false},
      {"another process namespace",
       with([](LockOwner &o) { o.pid_space = "1"; o.pid = ended_pid(); }), false},
  };
  for (const auto &c : cases) EXPECT_EQ(owner_gone(disk, c.owner, here), c.gone) << c.what;
  // A process that ended and that its parent has not reaped yet is gone too.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, id_t(ended), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(owner_gone(disk, with([&](LockOwner &o) { o.pid = ended; o.started = -1; }), here));
  waitpid(ended, nullptr, 0);
}

class LockFileInFolder : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string path = dir / "j.td.lock";
  Reason why;  // of the last take that failed
  // Takes it with a wait of ms; the time it took in *waited.
  bool take(long ms, long *waited = nullptr) {
    const long start = monotonic_ms();
    const bool taken = take_lock_file(disk, path, Deadline{start + ms}, why);
    if (waited != nullptr) *waited = monotonic_ms() - start;
    return taken;
  }
};

TEST_F(LockFileInFolder, AFreeOneIsMadeNamingThisRunAndGoesWhenGivenUp) {
  ASSERT_TRUE(take(0));
  LockOwner owner;
  ASSERT_TRUE(parse_lock_file(read_file(path), &owner));
  EXPECT_EQ(owner.pid, long(getpid()));
  give_up_lock_file(disk, path);
  EXPECT_FALSE(file_exists(path));
}

TEST_F(LockFileInFolder, OneGivenUpDuringTheWaitIsTaken) {
  write_file(path, lock_file_text(elsewhere()));
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::remove(path.c_str());
  });
  long waited = 0;
  EXPECT_TRUE(take(5000, &waited));
  other.join();
  EXPECT_GE(waited, 90);
  LockOwner owner;
  ASSERT_TRUE(parse_lock_file(read_file(path), &owner));
  EXPECT_EQ(owner.pid, long(getpid()));
}

// One of another host is waited for, then named with its owner and its age,
// and left where it is; so is one of a process here that still runs.
TEST_F(LockFileInFolder, OneOfAnotherHostOrOfALiveRunIsWaitedForThenNamed) {
  LockOwner live = this_run(disk);
  live.since -= 3;
  for (const LockOwner &owner : {elsewhere(), live}) {
    SCOPED_TRACE(owner.host);
    const std::string text = lock_file_text(owner);
    write_file(path, text);
    long waited = 0;
    EXPECT_FALSE(take(200, &waited));
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 2000);
    ASSERT_EQ(why.err, failure_told);
    const std::string told = failure_text(why);
    EXPECT_EQ(told.find("its lock file " + path + " is held by process " +
                        std::to_string(owner.pid) + " on " + owner.host + " since "),
              0u)
        << told;
    // Its age, counted from the time it names.
    const std::size_t open = told.find(" (");
    ASSERT_NE(open, std::string::npos) << told;
    const long age = std::atol(told.c_str() + open + 2);
    const long named = long(std::time(nullptr) - owner.since);
    EXPECT_TRUE(age >= named - 2 && age <= named) << told;
    EXPECT_NE(told.find(": if no run is active there, remove it"), std::string::npos) << told;
    EXPECT_EQ(read_file(path), text);
  }
}

// One whose owner ran here and is gone is taken over: a process that ended, a
// boot that is over; a claim that a taker stopped half-way left goes too.
TEST_F(LockFileInFolder, OneLeftByAGoneRunHereIsTakenOver) {
  LockOwner ended = this_run(disk), rebooted = this_run(disk);
  ended.pid = ended_pid();
  rebooted.boot = "an-earlier-boot";
  const struct {
    const char *what;
    LockOwner owner;
    bool claim_left;
  } cases[] = {{"a process that ended", ended, false},
               {"a boot that is over", rebooted, false},
               {"and a claim of a taker that ended", ended, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, lock_file_text(c.owner));
    if (c.claim_left) write_file(path + ".takeover", lock_file_text(ended));
    ASSERT_TRUE(take(2000));
    LockOwner owner;
    ASSERT_TRUE(parse_lock_file(read_file(path), &owner));
    EXPECT_EQ(owner.pid, long(getpid()));
    EXPECT_FALSE(file_exists(path + ".takeover"));
    give_up_lock_file(disk, path);
  }
}

// Whatever else is in its place (any text, any size, a folder, a link, a
// FIFO) is held by an owner nobody can tell: waited for, then named, and
// never removed.
TEST_F(LockFileInFolder, AnythingElseInItsPlaceIsWaitedForAndNamedAndStays) {
  const LockOwner here = this_run(disk);
  write_file(dir / "dead owner",
             lock_file_text(LockOwner{here.host, here.boot, here.pid_space, ended_pid(), -1, -1}));
  const struct {
    const char *what;
    bool (*make)(const std::string &path, const std::string &dir);  // true once made
    const char *told;
  } cases[] = {
      {"an empty file", [](const std::string &p, const std::string &) { return write_file(p, ""), true; },
       "is held by an owner it does not name, written "},
      {"bytes of no text",
       [](const std::string &p, const std::string &) { return write_file(p, std::string("\0\xfe", 2)), true; },
       "is held by an owner it does not name"},
      {"a megabyte", [](const std::string &p, const std::string &) { return write_file(p, std::string(1 << 20, 'x')), true; },
       "is held by an owner it does not name"},
      {"a note by hand",
       [](const std::string &p, const std::string &) { return write_file(p, "tesseda lock: Ada is on it\n"), true; },
       "is held by an owner it does not name"},
      {"a folder", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0755) == 0; },
       "there is a folder: if no run is active, remove it"},
      {"a link to a gone owner's text",
       [](const std::string &p, const std::string &d) { return symlink((d + "/dead owner").c_str(), p.c_str()) == 0; },
       "there is a symbolic link"},
      {"a link to nothing",
       [](const std::string &p, const std::string &) { return symlink("nowhere", p.c_str()) == 0; },
       "there is a symbolic link"},
      {"a FIFO", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0644) == 0; },
       "there is a FIFO"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make(path, dir.path));
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    EXPECT_FALSE(take(100));
    ASSERT_EQ(why.err, failure_told);
    EXPECT_NE(failure_text(why).find(c.told), std::string::npos) << failure_text(why);
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << "it stays";
    EXPECT_EQ(after.st_ino, before.st_ino);
    std::filesystem::remove_all(path);
  }
}

// A gone owner's lock file in a folder this user may not write: it cannot be
// taken over, and after the wait the user is told so, and to remove it.
TEST_F(LockFileInFolder, OneLeftByAGoneRunThatCannotBeRemovedIsNamedAsSuch) {
  LockOwner ended = this_run(disk);
  ended.pid = ended_pid();
  write_file(path, lock_file_text(ended));
  const int other = unprivileged_uid();
  if (getuid() == 0 && other < 0) GTEST_SKIP() << "no unprivileged user (nobody) to run as";
  chmod(dir.path.c_str(), 0555);
  // Root may write any folder: the wait runs as an unprivileged user, and
  // tells what it was told through a pipe.
  int told_pipe[2];
  ASSERT_EQ(pipe(told_pipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(told_pipe[0]);
    if (getuid() == 0 && (setgid(gid_t(other)) != 0 || setuid(uid_t(other)) != 0)) _exit(2);
    const bool taken = take_lock_file(disk, path, deadline_in(200), why);
    const std::string told = failure_text(why);
    _exit(!taken && write(told_pipe[1], told.data(), told.size()) == ssize_t(told.size()) ? 0 : 1);
  }
  close(told_pipe[1]);
  std::string told;
  char buf[512];
  for (ssize_t n; (n = read(told_pipe[0], buf, sizeof buf)) > 0;) told.append(buf, std::size_t(n));
  close(told_pipe[0]);
  int ws = 0;
  waitpid(child, &ws, 0);
  chmod(dir.path.c_str(), 0777);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  EXPECT_EQ(told.find("its lock file " + path + " was left by process " + std::to_string(ended.pid) +
                      " on " + ended.host + " since "),
            0u)
      << told;
  const std::string end = "s), which has ended, and cannot be removed (Permission denied): remove it";
  EXPECT_TRUE(told.ends_with(end)) << told;
  EXPECT_EQ(read_file(path), lock_file_text(ended));
}

TEST_F(LockFileInFolder, OneThatCannotBeMadeSaysWhy) {
  const std::string nowhere = dir / "missing/j.td.lock";
  EXPECT_FALSE(take_lock_file(disk, nowhere, deadline_in(1000), why));
  ASSERT_EQ(why.err, failure_told);
  EXPECT_EQ(failure_text(why),
            "its lock file " + nowhere + " cannot be made: No such file or directory");
}

}  // namespace
