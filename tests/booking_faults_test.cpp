// Bookings through the built program under concurrency, limits and hostile files:
// a booking is in both files whole or in neither, and every refusal is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

// The program as a word of a shell command line.
const std::string bin = shell_quoted(TESSEDA_BIN);

RunResult run_in(const TempDir &dir, const std::vector<std::string> &args,
                 const std::string &input = "") {
  RunOptions opt;
  opt.dir = dir.path;
  opt.input = input;
  return run_tesseda(args, opt);
}

// Entry lines after the last title block: the entries of the journal now in place.
int entries_after_last_title(const std::string &log) {
  int entries = 0;
  for (const std::string &line : log_lines(log)) {
    if (is_title_line(line)) entries = 0;
    if (is_entry_line(line)) ++entries;
  }
  return entries;
}

TEST(Bookings, CreateWhileALogoutWaitsForTheLockNeverLosesASuccess) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
    ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
    RunResult logout, create;
    // Both wait for the lock this test holds, then race for it.
    const int held = open((dir / "j.td").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::thread out([&] { logout = run_in(dir, {"logout", "j", "bob"}); });
    std::thread in([&] { create = run_in(dir, {"create", "j"}, "y"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * (round + 1)));
    close(held);
    out.join();
    in.join();
    EXPECT_EQ(create.status, 0) << create.out;
    const std::string log = read_file(dir / "j.log");
    const Data d = record_of_file(dir / "j.td");
    EXPECT_EQ(d.total_entrys, entries_after_last_title(log)) << log;
    // The logout booked either the old journal before create replaced it (its
    // line then stands before the new title block) or found the new one closed.
    if (logout.status == 0) {
      EXPECT_EQ(d.total_entrys, 0) << log;
      EXPECT_NE(log.find(" logout  bob"), std::string::npos) << log;
    } else {
      EXPECT_EQ(logout.status, 7) << logout.out;
    }
  }
}

TEST(Bookings, FiftyConcurrentMixedRunsKeepTheCountsOfBothFilesEqual) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
    ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
    const std::string answers = estimate_answers(60);
    std::mt19937 random(seed);
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < 50; ++i) {
      const std::string number = std::to_string(i);
      const std::string who = "u" + number;
      switch (random() % 8) {
        case 0: commands.push_back({"create", "j"}); break;
        case 1: commands.push_back({"info", "j"}); break;
        case 2: case 3: case 4: commands.push_back({"logout", "j", who}); break;
        default: commands.push_back({"login", "j", who}); break;
      }
    }
    std::vector<RunResult> results(commands.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < commands.size(); ++i)
      threads.emplace_back([&, i] {
        results[i] = run_in(dir, commands[i], commands[i][0] == "create" ? "y" : answers);
      });
    for (std::thread &t : threads) t.join();
    for (size_t i = 0; i < commands.size(); ++i) {
      const int s = results[i].status;
      EXPECT_TRUE(s == 0 || (commands[i][0] == "logout" && s == 7))
          << commands[i][0] << " ended with " << s << "\n" << results[i].out;
    }
    const std::string log = read_file(dir / "j.log");
    EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, entries_after_last_title(log)) << log;
  }
}

TEST(Bookings, ConcurrentFirstRunsWriteOneTitleBlock) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  const std::string answers = estimate_answers(60);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i)
    threads.emplace_back([&, i] {
      const std::string number = std::to_string(i);
      run_in(dir, {"login", "j", "u" + number}, answers);
    });
  for (std::thread &t : threads) t.join();
  const std::string log = read_file(dir / "j.log");
  EXPECT_EQ(title_blocks(log), 1) << log;
  EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, entries_after_last_title(log));
}

// A file size limit that the text log's append runs into: the run is not killed,
// the record is written back, the text log keeps no torn line, status 4.
TEST(Bookings, FileSizeLimitDuringTheAppendIsUndone) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
  // The history grows to 4 bytes short of the limit of two 512-byte blocks.
  const std::string history = read_file(dir / "j.log");
  write_file(dir / "j.log", history + std::string(1024 - 4 - history.size() - 2, '-') + "\r\n");
  const std::string record = read_file(dir / "j.td");
  const std::string log = read_file(dir / "j.log");
  const ShellResult r = run_shell("cd " + shell_quoted(dir.path) + " && (ulimit -f 2; " + bin +
                                  " logout j bob >out 2>err; echo \"status $?\")");
  EXPECT_EQ(r.out, "status 4\n") << read_file(dir / "out");
  EXPECT_NE(read_file(dir / "out").find("Unable to open the file j.log"), std::string::npos)
      << read_file(dir / "out");
  // The limit, not a full disk, is named as the reason.
  EXPECT_EQ(read_file(dir / "err"), "tesseda: Error 4:11 -> Unable to open the file j.log: File too large\n");
  EXPECT_EQ(read_file(dir / "j.td"), record);
  EXPECT_EQ(read_file(dir / "j.log"), log);
}

// The undo of a failed booking stopped or failing half-way (strace on the text
// log, or on both files): the text log is cut back before the record is
// restored, so what is left is a state the next booking mends, or both files
// keep the entry, reported; no number is used twice, and the record counts
// what the text log shows. The standard error line names the first failure.
TEST(Bookings, AnUndoStoppedOrFailingHalfWayNeverUsesANumberTwice) {
  SKIP_WHEN(strace_missing());
  const std::string not_taken_back =
      "tesseda: warning: entry 3 stays booked in j.td and j.log: the booking could not be "
      "taken back";
  // strace on the text log, or on both files, by their full paths, with all
  // its own messages silenced (a third -q: -qqq).
  const std::string on_log = std::string(strace_words) + " -q -o /dev/null -P \"$PWD/j.log\" ";
  const std::string on_both = on_log + "-P \"$PWD/j.td\" ";
  const struct {
    const char *name;
    std::string run;  // before the program's words
    int status;
    std::string err;  // "": not looked at (the run was killed)
    bool padded;      // the history ends 4 bytes short of a 1 KiB file size limit
  } cases[] = {
      {"the text log's fsync fails, its ftruncate killed",
       on_log + "-e inject=fsync:error=EIO -e inject=ftruncate:signal=KILL ", 137, "", false},
      {"the file size limit cuts the append short, the ftruncate killed",
       "ulimit -f 2; " + on_log + "-e inject=ftruncate:signal=KILL ", 137, "", true},
      {"the text log's fsync fails, then its ftruncate",
       on_log + "-e inject=fsync:error=ENOSPC -e inject=ftruncate:error=EIO ", 4,
       "tesseda: Error 4:11 -> Unable to open the file j.log: No space left on device\n" +
           not_taken_back + ": Input/output error\n",
       false},
      // The record's flush, then the text log's; the record's write, then its restore.
      {"the text log's fsync fails, then the record's restore",
       on_both + "-e inject=fsync:error=ENOSPC:when=2 -e inject=pwrite64:error=EIO:when=2 ", 4,
       "tesseda: Error 4:11 -> Unable to open the file j.log: No space left on device\n"
       "tesseda: warning: entry 3 stays counted in j.td: its record could not be written back; "
       "the next booking writes its lines: Input/output error\n",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
    ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
    ASSERT_EQ(run_in(dir, {"logout", "j", "ada"}).status, 0);
    if (c.padded) {
      const std::string history = read_file(dir / "j.log");
      write_file(dir / "j.log", history + std::string(1024 - 4 - history.size() - 2, '-') + "\r\n");
    }
    const ShellResult r = run_shell("cd " + shell_quoted(dir.path) + " && { (" + c.run + bin +
                                    " login j bob >/dev/null 2>err); echo $?; } 2>/dev/null");
    EXPECT_EQ(r.out, std::to_string(c.status) + "\n");
    if (!c.err.empty()) {
      EXPECT_EQ(read_file(dir / "err"), c.err);
    }
    const bool open = record_of_file(dir / "j.td").last_entry != 0;
    ASSERT_EQ(run_in(dir, {open ? "logout" : "login", "j", "eve"}).status, 0);
    EXPECT_EQ(entry_numbers(read_file(dir / "j.log")),
              numbers_up_to(record_of_file(dir / "j.td").total_entrys))
        << read_file(dir / "j.log");
  }
}

// A disk that fills up during the text log's append (a small tmpfs, as root in a
// mount namespace of its own): the same.
TEST(Bookings, FullDiskDuringTheAppendIsUndone) {
  if (getuid() != 0 || run_shell("unshare -m true 2>&1; echo $?").out != "0\n")
    GTEST_SKIP() << "a full tmpfs needs root and unshare -m";
  TempDir dir, results;
  // The text log ends 6 bytes short of a page, and no page is free after it.
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs . || exit 99; cd \"$PWD\"; " + bin +
      " create j </dev/null >/dev/null; " + bin + " login j ada >/dev/null; " +
      "n=$(( 4096 - 6 - $(stat -c %s j.log) - 2 )); head -c $n /dev/zero | tr '\\0' - >>j.log; "
      "printf '\\r\\n' >>j.log; cp j.td before.td; cp j.log before.log; "
      "dd if=/dev/zero of=filler bs=4k >/dev/null 2>&1; " + bin +
      " logout j bob >" + shell_quoted(results / "out") + " 2>&1; echo \"status $?\"; "
      "cmp j.td before.td && cmp j.log before.log && echo same";
  const ShellResult r = run_shell("cd " + shell_quoted(dir.path) +
                                  " && unshare -m --propagation private sh -c " +
                                  shell_quoted(script));
  EXPECT_EQ(r.out, "status 4\nsame\n");
  const std::string shown = read_file(results / "out");
  EXPECT_NE(shown.find("Unable to open the file j.log"), std::string::npos) << shown;
  // A write cut short with no file size limit: the disk is full.
  EXPECT_NE(shown.find("tesseda: Error 4:11 -> Unable to open the file j.log: No space left on "
                       "device\n"),
            std::string::npos)
      << shown;
}

TEST(Bookings, AllZeroRecordIsCorruptAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {{{"info", "j"}, 12}, {{"login", "j", "ada"}, 5}, {{"logout", "j", "ada"}, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    write_file(dir / "j.td", std::string(400, '\0'));
    const RunResult r = run_in(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find("j.td"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "j.td"), std::string(400, '\0'));
    EXPECT_FALSE(file_exists(dir / "j.log"));
  }
}

TEST(Bookings, TextLogThatIsADeviceIsRefused) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  const std::string record = read_file(dir / "j.td");
  ASSERT_EQ(symlink("/dev/null", (dir / "j.log").c_str()), 0);
  const RunResult r = run_in(dir, {"login", "j", "ada"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("Unable to open the file j.log"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Entry logged"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "j.td"), record);
}

// In a sticky folder that all may write, another user's link or file in place of
// a journal's file is neither followed nor used; the kernel's own protection may
// be off, so the program's rule is what holds.
TEST(Bookings, AnotherUsersFileInAStickyFolderIsRefused) {
  const int other = unprivileged_uid();
  if (getuid() != 0 || other < 0)
    GTEST_SKIP() << "making a file that belongs to another user needs root and a user nobody";
  struct Case {
    const char *what;
    const char *name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"a link in place of the text log", "j.log", {"login", "j", "ada"}, 4},
      {"a link in place of the binary log", "j.td", {"info", "j"}, 11},
      {"a link in place of the binary log, for create", "j.td", {"create", "j"}, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, elsewhere;
    chmod(dir.path.c_str(), 01777);
    ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
    const std::string target = elsewhere / "victim";
    const std::string target_bytes = read_file(dir / c.name);
    write_file(target, target_bytes);
    std::remove((dir / c.name).c_str());
    ASSERT_EQ(symlink(target.c_str(), (dir / c.name).c_str()), 0);
    ASSERT_EQ(lchown((dir / c.name).c_str(), uid_t(other), gid_t(other)), 0);
    const std::string record = read_file(dir / "j.td");
    const RunResult r = run_in(dir, c.args, "y");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(read_file(target), target_bytes) << "the link's target is untouched";
    struct stat st {};
    EXPECT_EQ(lstat((dir / c.name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  // Another user's plain binary log is not used either.
  TempDir dir;
  chmod(dir.path.c_str(), 01777);
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(chown((dir / "j.td").c_str(), uid_t(other), gid_t(other)), 0);
  const std::string record = read_file(dir / "j.td");
  EXPECT_EQ(run_in(dir, {"login", "j", "ada"}).status, 4);
  EXPECT_EQ(read_file(dir / "j.td"), record);
}

// create through a link: the file it leads to is replaced and the link stays; the
// replaced journal keeps its owner, group and mode.
TEST(Bookings, CreateThroughALinkReplacesItsTargetAndKeepsOwnerAndMode) {
  TempDir dir, store;
  ASSERT_EQ(run_in(store, {"create", "real"}).status, 0);
  ASSERT_EQ(run_in(store, {"login", "real", "ada"}).status, 0);
  const std::string target = store / "real.td";
  chmod(target.c_str(), 0640);
  const int other = unprivileged_uid();
  const bool as_root = getuid() == 0 && other >= 0;
  if (as_root) {
    ASSERT_EQ(chown(target.c_str(), uid_t(other), gid_t(other)), 0);
  }
  ASSERT_EQ(symlink(target.c_str(), (dir / "j.td").c_str()), 0);
  const RunResult r = run_in(dir, {"create", "j"}, "y");
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat link {}, st {};
  ASSERT_EQ(lstat((dir / "j.td").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays";
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(record_of_file(target).total_entrys, 0) << "the target is the new journal";
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (as_root) {
    EXPECT_EQ(int(st.st_uid), other);
    EXPECT_EQ(int(st.st_gid), other);
  }
  for (const TempDir *d : {&dir, &store}) {
    for (const auto &e : std::filesystem::directory_iterator(d->path)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

// While a login waits for its estimate it holds no lock: info shows the journal
// at once (its own bound of 10 s only stops a hang), and the login goes on after.
TEST(Bookings, InfoDoesNotWaitForALoginAtItsEstimate) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
  const std::string script = "cd " + shell_quoted(dir.path) + " && mkfifo keys || exit; (" +
                             bin + " login j bob <keys >login.out 2>&1; echo $? >login.status) & "
                             "exec 3>keys; sleep 0.5; timeout 10 " + bin +
                             " info j >info.out 2>&1; echo \"info $?\"; "
                             "test -e login.status || echo waiting; printf '1\\r2\\r' >&3; "
                             "exec 3>&-; wait; cat login.status";
  const ShellResult r = run_shell(script);
  EXPECT_EQ(r.out, "info 0\nwaiting\n0\n") << read_file(dir / "info.out") << read_file(dir / "login.out");
  EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, 3);
}

}  // namespace
