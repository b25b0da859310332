// What a script or cron sees of a run: one line on standard error for a failing
// run (none on the terminal that showed the panel), and status 13, never success,
// when the output cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

const std::string bin = TESSEDA_BIN;

RunResult run_in(const TempDir &dir, const std::vector<std::string> &args, const std::string &input = "") {
  RunOptions opt;
  opt.dir = dir.path;
  opt.input = input;
  return run_tesseda(args, opt);
}

void create_journal(const TempDir &dir) { ASSERT_EQ(run_in(dir, {"create", "proj"}).status, 0); }

struct LineCase {
  const char *name;
  void (*prepare)(const TempDir &);  // nullptr: an empty folder
  std::vector<std::string> args;
  int status;
  std::string err;  // all of standard error
  std::string input = "";
};

void fresh(const TempDir &dir) { create_journal(dir); }
void short_journal(const TempDir &dir) {
  create_journal(dir);
  write_file(dir / "proj.td", read_file(dir / "proj.td").substr(0, 100));
}
void open_period(const TempDir &dir) {
  create_journal(dir);
  ASSERT_EQ(run_in(dir, {"login", "proj", "Ada"}).status, 0);
}

TEST(StandardError, OneLineForAFailingRunNoneOtherwise) {
  const std::vector<LineCase> cases = {
      {"missing journal", nullptr, {"login", "proj", "Ada"}, 3,
       "tesseda: Error 3:10 -> Can't find log file proj.td\n"},
      {"missing journal, info", nullptr, {"info", "proj"}, 10,
       "tesseda: Error 3:10 -> Can't find log file proj.td\n"},
      // The error panel's text, not the usage panel after it.
      {"unknown command", nullptr, {"frob"}, 1, "tesseda: Error 2 -> Unknown command frob\n"},
      {"too few arguments", nullptr, {"LOGIN", "proj"}, 2,
       "tesseda: Error 1 -> Not enough arguments for command LOGIN\n"},
      // Every line of the panel but the wait for a key.
      {"corrupt journal", short_journal, {"info", "proj"}, 12,
       "tesseda: Error 5:12 -> proj.td is corrupt or is not a valid Tesseda file\n"},
      {"no period open", fresh, {"logout", "proj", "Ada"}, 7,
       "tesseda: Error 7 -> Can't logout! No one has logged into proj.td yet\n"},
      // A control character from the command line never reaches the log raw.
      {"escape in the name", nullptr, {"info", "a\x1b[2Jb"}, 10,
       "tesseda: Error 3:10 -> Can't find log file a?[2Jb.td\n"},
      // Success and the outcomes the user chose say nothing.
      {"info", fresh, {"info", "proj"}, 0, ""},
      {"usage", nullptr, {}, 0, ""},
      {"overwrite refused", fresh, {"create", "proj"}, 8, "", "n"},
      {"estimate abandoned", open_period, {"login", "proj", "Ada"}, 6, "", "\x1b"},
      // The same two outcomes taken from the end of input were nobody's choice:
      // a script's log must say that nothing was booked or written.
      {"question unanswered", fresh, {"create", "proj"}, 8,
       "tesseda: Warning !! a file of that name already exists, overwrite? y/n: the input ended "
       "before an answer, nothing was written\n"},
      {"estimate unanswered", open_period, {"login", "proj", "Ada"}, 6,
       "tesseda: Error 6 -> Can't login! No one has logged out of proj.td yet ! Enter a estimated "
       "time you spent at last login ( hrs, min ): the input ended before an answer, nothing was "
       "written\n"},
  };
  for (const LineCase &c : cases) {
    TempDir dir;
    if (c.prepare) c.prepare(dir);
    RunResult r = run_in(dir, c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // The transcript on standard output is unchanged by it.
    EXPECT_NE(r.out.find("Tesseda"), std::string::npos) << c.name;
  }
}

TEST(StandardError, NamesTheHostsReasonWhenACallFailed) {
  RunOptions opt;
  SKIP_WHEN(set_unprivileged(opt));
  TempDir dir;
  create_journal(dir);
  chmod((dir / "proj.td").c_str(), 0);  // nobody's to open
  chmod(dir.path.c_str(), 0555);        // and no new file in the folder
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"info", "proj"}, 11, "tesseda: Error 4:11 -> Unable to open the file proj.td: Permission denied\n"},
      {{"login", "proj", "Bob"}, 4, "tesseda: Error 4:11 -> Unable to open the file proj.td: Permission denied\n"},
      {{"create", "other"}, 9, "tesseda: Error 9 -> Unable to create the file other.td: Permission denied\n"},
  };
  opt.dir = dir.path;
  for (const auto &c : cases) {
    RunResult r = run_tesseda(c.args, opt);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  chmod(dir.path.c_str(), 0755);
  chmod((dir / "proj.td").c_str(), 0644);
}

// Runs a command line through /bin/sh in the folder; its standard error goes to
// the file err there.
ShellResult sh_in(const TempDir &dir, const std::string &line) {
  return run_shell("cd " + shell_quoted(dir.path) + " && " + line + " 2>err");
}

TEST(OutputFailure, FullDiskIsStatus13AndWhatChangedStaysChanged) {
  TempDir dir;
  create_journal(dir);
  ShellResult info = sh_in(dir, shell_quoted(bin) + " info proj </dev/null >/dev/full");
  EXPECT_EQ(info.status, 13);
  EXPECT_EQ(read_file(dir / "err"), "tesseda: Unable to write the output: No space left on device\n");

  // The login is booked all the same: only its report was lost.
  ShellResult login = sh_in(dir, shell_quoted(bin) + " login proj Ada </dev/null >/dev/full");
  EXPECT_EQ(login.status, 13);
  EXPECT_EQ(record_of_file(dir / "proj.td").total_entrys, 1);
  EXPECT_NE(read_file(dir / "proj.log").find("1 login   Ada"), std::string::npos);

  // A failing run whose output is lost too still fails, with the output's reason.
  ShellResult missing = sh_in(dir, shell_quoted(bin) + " info none </dev/null >/dev/full");
  EXPECT_EQ(missing.status, 13);
  EXPECT_EQ(read_file(dir / "err"), "tesseda: Unable to write the output: No space left on device\n");
}

// Standard output a pipe whose reader is gone before anything is written.
TEST(OutputFailure, ClosedPipeIsStatus13NotASignal) {
  TempDir dir;
  create_journal(dir);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(out[1], 1);
    if (chdir(dir.path.c_str()) != 0 || freopen("err", "w", stderr) == nullptr ||
        freopen("/dev/null", "r", stdin) == nullptr)
      _exit(126);
    execl(bin.c_str(), bin.c_str(), "info", "proj", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
  EXPECT_EQ(WEXITSTATUS(ws), 13);
  EXPECT_EQ(read_file(dir / "err"), "tesseda: Unable to write the output: Broken pipe\n");
}

// On a terminal the panel itself tells the user; standard error sent elsewhere
// still gets the line.
TEST(StandardError, NoLineOnTheTerminalThatShowsThePanel) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("clear; " + shell_quoted(bin) + " logout proj Ada; echo EN''D $?");
  ASSERT_TRUE(t.wait_for("END 3"));
  const std::string screen = t.capture();
  EXPECT_NE(screen.find("Error 3:10 -> Can't find log file proj.td"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("tesseda:"), std::string::npos) << screen;

  // A marker of its own: the first run's may still be on the screen.
  t.run("clear; " + shell_quoted(bin) + " logout proj Ada 2>err; echo EN''D2 $?");
  ASSERT_TRUE(t.wait_for("END2 3"));
  EXPECT_EQ(read_file(dir / "err"), "tesseda: Error 3:10 -> Can't find log file proj.td\n");
}

}  // namespace
