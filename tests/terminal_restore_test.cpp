// The program on a pseudo-terminal driven by the test: one that never answers the
// cursor position report, one that answers late, signals during the waits, and a
// run in a background process group. The terminal always comes back as it was,
// and nothing of the program's is left for the shell to read.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_terminal.h"
#include "support/journal_fixture.h"
#include "support/journal_record.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

constexpr char reset_sequence[] = "\x1b[0m\x1b[?25h";
constexpr char position_question[] = "\x1b[6n";

void expect_cooked(const termios &mode) {
  EXPECT_TRUE(mode.c_lflag & ECHO);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ISIG);
}

void corrupt_journal(const TempDir &dir) {
  std::string image = new_journal_image("03/01/96", "10:20:30");
  image[40] ^= 1;
  write_file(dir / "j.td", image);
}

}  // namespace

TEST(TerminalRestore, UnansweredPositionReportTakesTheLastRow) {
  PtyTerminal t({"nope"});
  ASSERT_GT(t.pid(), 0);
  EXPECT_TRUE(t.wait_for(reset_sequence)) << t.out();
  EXPECT_EQ(t.status(), 1);
  // From the last row the first panel's frame starts on row 17.
  EXPECT_NE(t.out().find("\x1b[17;3H"), std::string::npos);
  EXPECT_EQ(t.out().find(" q"), std::string::npos) << "no cursor shape: the block was never shown";
  expect_cooked(t.mode());
}

// A signal during the wait for the report gives the terminal back and ends the
// run by that signal, once the report has come: it is read, never left for the
// shell. One that was ignored at start (nohup) stays ignored.
TEST(TerminalRestore, SignalDuringTheWaitRestoresTheTerminal) {
  struct Case {
    int sig;
    bool ignored;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false},
               {SIGHUP, true}};
  for (const Case &c : cases) {
    PtyTerminal t({"nope"}, {.ignore_hup = c.ignored});
    ASSERT_TRUE(t.wait_for(position_question)) << t.out();
    kill(t.pid(), c.sig);
    if (!c.ignored) {
      ASSERT_TRUE(t.wait_for(reset_sequence)) << c.sig << t.out();
    }
    t.type("\x1b[5;1R");  // the answer, after the terminal was given back
    const int status = t.status();
    EXPECT_EQ(status, c.ignored ? 1 : 128 + c.sig) << c.sig;
    EXPECT_NE(t.out().find(reset_sequence), std::string::npos) << c.sig;
    EXPECT_EQ(t.left_for_shell(), "") << c.sig << ": the answer was left for the shell";
    expect_cooked(t.mode());
  }
}

// Over a slow link the report comes after the wait: the panel is placed from the
// last row, a key typed before the question was shown answers nothing and goes
// back to the shell, the one typed after it (still before the report) answers,
// and the report is read by the program, never echoed or left for the shell.
TEST(TerminalRestore, LateReportIsReadAndOnlyKeysAfterTheQuestionAnswer) {
  TempDir dir;
  const std::string old = existing_journal(dir);
  PtyTerminal t({"create", "j"}, {.dir = dir.path});
  ASSERT_TRUE(t.wait_for(position_question)) << t.out();
  const auto asked = std::chrono::steady_clock::now();
  t.type("y");  // before the question is shown
  ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.out();
  t.type("n");
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(1500));
  t.type("\x1b[5;1R");
  EXPECT_EQ(t.status(), 8) << "the n typed after the question answered it";
  EXPECT_EQ(read_file(dir / "j.td"), old);
  EXPECT_NE(t.out().find("\x1b[17;3H"), std::string::npos) << "placed from the last row";
  EXPECT_EQ(t.out().find("5;1R"), std::string::npos) << "the report was echoed";
  if (give_back_missing().empty()) EXPECT_EQ(t.left_for_shell(), "y");
  else skip_part(give_back_missing(), "the key typed before the question back for the shell");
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
  const std::string old = existing_journal(dir);
  PtyTerminal t({"create", "j"}, {.dir = dir.path});
  t.answer_every_question(5, 1);
  ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.out();
  t.type("\x1b[<0;12");  // the rest never comes
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t.type("\x1b[" + std::string(3000, '1') + "M");
  t.type("\x1b[M yy");
  for (int i = 0; i < 2000; ++i) kill(t.pid(), SIGWINCH);
  t.type("\x1b" "y");  // Alt+y, in one write as a terminal sends it
  t.type("n");
  EXPECT_EQ(t.status(), 8);
  EXPECT_EQ(read_file(dir / "j.td"), old);
  expect_cooked(t.mode());
}
