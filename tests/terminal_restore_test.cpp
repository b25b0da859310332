// The program on a pseudo-terminal driven by the test: one that never answers the
// cursor position report, one that answers late, signals during the waits, and a
// run in a background process group. The terminal always comes back as it was,
// and nothing of the program's is left for the shell to read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/journal_record.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

constexpr char reset_sequence[] = "\x1b[0m\x1b[?25h\x1b[0 q";
constexpr char position_question[] = "\x1b[6n";

struct PtyRun {
  int master = -1;
  int slave = -1;  // kept open by the test to read the mode back
  pid_t pid = -1;
  std::string out;  // what the program wrote so far
  ~PtyRun() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

struct PtyOptions {
  std::string dir = ".";
  bool ignore_hup = false;  // as under nohup
};

void start_on_pty(PtyRun &run, const std::vector<std::string> &args, const PtyOptions &opt = {}) {
  run.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (run.master < 0 || grantpt(run.master) != 0 || unlockpt(run.master) != 0) return;
  const std::string slave_name = ptsname(run.master);
  run.slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  winsize ws{};
  ws.ws_row = 25, ws.ws_col = 80;
  ioctl(run.slave, TIOCSWINSZ, &ws);
  run.pid = fork();
  if (run.pid == 0) {
    setsid();
    int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    dup2(tty, 0), dup2(tty, 1), dup2(tty, 2);
    if (chdir(opt.dir.c_str()) != 0) _exit(126);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGTSTP}) signal(sig, SIG_DFL);
    signal(SIGHUP, opt.ignore_hup ? SIG_IGN : SIG_DFL);
    std::string prog = TESSEDA_BIN;
    std::vector<char *> argv = {prog.data()};
    std::vector<std::string> copies = args;
    for (std::string &a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    char term[] = "TERM=xterm", path[] = "PATH=/usr/bin:/bin";
    char *envp[] = {term, path, nullptr};
    execve(prog.c_str(), argv.data(), envp);
    _exit(127);
  }
}

// Reads what the program wrote until the text shows, the program closes the
// terminal, or the time is up.
bool read_until(PtyRun &run, const std::string &text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (run.out.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{run.master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(run.master, buf, sizeof buf);
    if (n <= 0) return false;
    run.out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void type(PtyRun &run, const std::string &bytes) {
  ASSERT_EQ(write(run.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// How the program ended, reading its output meanwhile; one that hangs is killed
// after a generous limit and fails the test.
int wait_status(PtyRun &run) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    read_until(run, "\x01never", 50);
    if (waitpid(run.pid, &status, WNOHANG) == run.pid) return status;
    if (std::chrono::steady_clock::now() > limit) break;
  }
  ADD_FAILURE() << "the program hung";
  kill(run.pid, SIGKILL);
  waitpid(run.pid, &status, 0);
  return status;
}

void expect_cooked(int slave) {
  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ECHO);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ISIG);
}

// What the program left unread on the terminal: what the shell would get.
std::string left_for_the_shell(int slave) {
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  std::string left;
  pollfd p{slave, POLLIN, 0};
  char buf[256];
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(slave, buf, sizeof buf);
    if (n <= 0) break;
    left.append(buf, std::size_t(n));
  }
  return left;
}

void corrupt_journal(const TempDir &dir) {
  std::string image = new_journal_image("03/01/96", "10:20:30");
  image[40] ^= 1;
  write_file(dir / "j.td", image);
}

// create over an existing journal; gives the journal's image as it was.
std::string start_create_over_journal(PtyRun &run, const TempDir &dir) {
  const std::string old = new_journal_image("03/01/96", "10:20:30");
  write_file(dir / "j.td", old);
  PtyOptions opt;
  opt.dir = dir.path;
  start_on_pty(run, {"create", "j"}, opt);
  return old;
}

}  // namespace

TEST(TerminalRestore, UnansweredPositionReportTakesTheLastRow) {
  PtyRun run;
  start_on_pty(run, {"nope"});
  ASSERT_GT(run.pid, 0);
  EXPECT_TRUE(read_until(run, reset_sequence, 10000)) << run.out;
  const int status = wait_status(run);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // From the last row the first panel's frame starts on row 17.
  EXPECT_NE(run.out.find("\x1b[17;3H"), std::string::npos);
  expect_cooked(run.slave);
}

// A signal during the wait for the report gives the terminal back and ends the
// run by that signal; one that was ignored at start (nohup) stays ignored.
TEST(TerminalRestore, SignalDuringTheWaitRestoresTheTerminal) {
  struct Case {
    int sig;
    bool ignored;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false},
               {SIGHUP, true}};
  for (const Case &c : cases) {
    PtyRun run;
    PtyOptions opt;
    opt.ignore_hup = c.ignored;
    start_on_pty(run, {"nope"}, opt);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(read_until(run, position_question, 10000)) << run.out;
    kill(run.pid, c.sig);
    const int status = wait_status(run);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "ignored " << c.sig;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status)) << c.sig;
      EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, c.sig);
    }
    EXPECT_NE(run.out.find(reset_sequence), std::string::npos) << c.sig;
    expect_cooked(run.slave);
  }
}

// Over a slow link the report comes after the wait: the panel is placed from the
// last row, a key typed before the report still answers the question, and the
// report is read by the program, never echoed or left for the shell.
TEST(TerminalRestore, LateReportIsReadAndKeysBeforeItAreKept) {
  TempDir dir;
  PtyRun run;
  const std::string old = start_create_over_journal(run, dir);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(read_until(run, position_question, 10000)) << run.out;
  const auto asked = std::chrono::steady_clock::now();
  type(run, "n");  // typed before the answer
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(1500));
  type(run, "\x1b[5;1R");
  const int status = wait_status(run);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 8) << "the n typed first answered the question";
  EXPECT_EQ(read_file(dir / "j.td"), old);
  EXPECT_NE(run.out.find("\x1b[17;3H"), std::string::npos) << "placed from the last row";
  EXPECT_EQ(run.out.find("5;1R"), std::string::npos) << "the report was echoed";
  EXPECT_EQ(left_for_the_shell(run.slave), "");
}

// As under `timeout` inside `script`: a run in a background process group (not
// an orphaned one: the shell that started it stays), stopped by its read of the
// terminal, then ended by SIGTERM (with the SIGCONT that timeout sends), ends at
// once instead of stopping for good on its own restore.
TEST(TerminalRestore, BackgroundRunEndsOnSigterm) {
  TempDir dir;
  corrupt_journal(dir);
  const auto start = std::chrono::steady_clock::now();
  const std::string run = "timeout 2 " + shell_quoted(TESSEDA_BIN) + " info j; exit $?";
  const ShellResult r = run_shell("cd " + shell_quoted(dir.path) +
                                  " && TERM=xterm timeout -s KILL 20 script -qec " +
                                  shell_quoted(run) + " /dev/null; echo \"status $?\"");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_NE(r.out.find("status 124"), std::string::npos) << r.out;  // timeout's own TERM
  EXPECT_LT(seconds.count(), 10.0) << "the run stopped for good";
  EXPECT_NE(r.out.find("is corrupt"), std::string::npos) << r.out;
}

// Whatever arrives at the question, a report cut off, one without end, a click
// that carries "yy", a flood of resize signals: no key of it answers, nothing
// hangs, and the n that follows is the answer.
TEST(TerminalRestore, BadInputAtTheQuestionGivesNoKey) {
  TempDir dir;
  PtyRun run;
  const std::string old = start_create_over_journal(run, dir);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(read_until(run, "overwrite? y/n", 10000)) << run.out;
  type(run, "\x1b[<0;12");  // the rest never comes
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  type(run, "\x1b[" + std::string(3000, '1') + "M");
  type(run, "\x1b[M yy");
  for (int i = 0; i < 2000; ++i) kill(run.pid, SIGWINCH);
  type(run, "\x1b" "y");  // Alt+y, in one write as a terminal sends it
  type(run, "n");
  const int status = wait_status(run);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 8);
  EXPECT_EQ(read_file(dir / "j.td"), old);
  expect_cooked(run.slave);
}
