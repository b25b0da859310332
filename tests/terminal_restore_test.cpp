// The program on a pseudo-terminal that never answers the cursor position report:
// the wait ends on its own, and a signal during it still gives the terminal back.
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

namespace {

constexpr char reset_sequence[] = "\x1b[0m\x1b[?25h\x1b[0 q";

struct PtyRun {
  int master = -1;
  int slave = -1;  // kept open by the test to read the mode back
  pid_t pid = -1;
};

PtyRun start_on_pty(const char *word) {
  PtyRun run;
  run.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (run.master < 0 || grantpt(run.master) != 0 || unlockpt(run.master) != 0) return run;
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
    std::string prog = TESSEDA_BIN;
    char *argv[] = {prog.data(), const_cast<char *>(word), nullptr};
    char term[] = "TERM=xterm", path[] = "PATH=/usr/bin:/bin";
    char *envp[] = {term, path, nullptr};
    execve(prog.c_str(), argv, envp);
    _exit(127);
  }
  return run;
}

// Reads what the program wrote until the text shows, the program closes the
// terminal, or the time is up.
bool read_until(int master, std::string &out, const std::string &text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void expect_cooked(int slave) {
  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ECHO);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ISIG);
}

}  // namespace

TEST(TerminalRestore, UnansweredPositionReportTakesTheLastRow) {
  PtyRun run = start_on_pty("nope");
  ASSERT_GT(run.pid, 0);
  std::string out;
  EXPECT_TRUE(read_until(run.master, out, reset_sequence, 10000)) << out;
  int status = 0;
  waitpid(run.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // From the last row the first panel's frame starts on row 17.
  EXPECT_NE(out.find("\x1b[17;3H"), std::string::npos);
  expect_cooked(run.slave);
  close(run.master), close(run.slave);
}

TEST(TerminalRestore, SignalDuringTheWaitRestoresTheTerminal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    PtyRun run = start_on_pty("nope");
    ASSERT_GT(run.pid, 0);
    std::string out;
    ASSERT_TRUE(read_until(run.master, out, "\x1b[6n", 10000)) << out;
    kill(run.pid, sig);
    int status = 0;
    waitpid(run.pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, sig);
    read_until(run.master, out, reset_sequence, 2000);
    EXPECT_NE(out.find(reset_sequence), std::string::npos) << sig;
    expect_cooked(run.slave);
    close(run.master), close(run.slave);
  }
}
