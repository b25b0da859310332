// The terminal as users have it, in tmux: mouse reports and Alt keys at the
// question, Ctrl-C, a stop and a continue in the estimate, resizes, a narrow
// window, and a question asked with standard output in a pipe.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tesseda/header_record.h"

namespace {

// The program as a word of a shell command line.
const std::string bin = shell_quoted(TESSEDA_BIN);

// The 1-based row that shows the text, or 0.
int row_showing(const std::vector<std::string> &rows, const std::string &text) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find(text) != std::string::npos) return int(i) + 1;
  return 0;
}

template <class Done>
bool eventually(Done done, int timeout_ms = 10000) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The terminal's input mode, read on the pane's own terminal.
struct Mode {
  bool echo = false, canonical = false;
};
Mode mode_of(const std::string &tty) {
  Mode m;
  const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) m.echo = t.c_lflag & ECHO, m.canonical = t.c_lflag & ICANON;
  if (fd >= 0) close(fd);
  return m;
}

// One-letter process state from /proc ('T' stopped), or '?'.
char state_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t at = stat.rfind(')');
  return at == std::string::npos || at + 2 >= stat.size() ? '?' : stat[at + 2];
}

class TerminalUse : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WHEN(tmux_missing());
    // The pane's shell and the program start with the signals' own actions.
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP}) signal(sig, SIG_DFL);
  }
  void existing_journal() {
    old_journal = new_journal_image("03/01/96", "10:20:30");
    write_file(dir / "j.td", old_journal);
  }
  void open_period() {
    RunOptions opt;
    opt.dir = dir.path;
    ASSERT_EQ(run_tesseda({"create", "j"}, opt).status, 0);
    ASSERT_EQ(run_tesseda({"login", "j", "ada"}, opt).status, 0);
    old_journal = read_file(dir / "j.td");
    old_text_log = read_file(dir / "j.log");
  }
  // The program under a non-interactive shell that reports how it ended and
  // leaves the program's pid; the pane's shell keeps out of job control.
  std::string wrapped(const std::string &command) const {
    const std::string inner = "echo $$ >pid; exec " + bin + " " + command;
    const std::string outer =
        "trap : INT QUIT; sh -c " + shell_quoted(inner) + "; echo \"status $?\"";
    return "tty > tty_name; stty -g > before; clear; sh -c " + shell_quoted(outer) +
           "; stty -g > after; echo EN''D";
  }
  // create over the existing journal, up to its question waiting for the key.
  void question_waits(Tmux &t) {
    existing_journal();
    ASSERT_TRUE(t.started());
    t.run("clear; " + bin + " create j; echo \"status $?\"; echo EN''D");
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.capture();
    ASSERT_TRUE(eventually([&] { return t.cursor().x == 58; }));
  }
  void expect_ctrl_c_ends(const std::string &command, const std::string &prompt);
  pid_t program_pid() const { return std::atoi(read_file(dir / "pid").c_str()); }
  std::string pane_tty() const {
    std::string name = read_file(dir / "tty_name");
    return name.substr(0, name.find('\n'));
  }
  TempDir dir;
  std::string old_journal, old_text_log;
};

}  // namespace

TEST_F(TerminalUse, MouseReportsAndAltKeysNeverAnswerTheQuestion) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  const int question = row_showing(t.rows(), "overwrite? y/n");
  // A click in the three mouse forms (the X10 one carries "yy"), Alt+y.
  for (const char *bytes : {"\x1b[M yy", "\x1b[<0;121;5M", "\x1b[<0;121;5m", "\x1b[32;121;5M",
                            "\x1by"})
    t.send_text(bytes);
  t.send_text("q");  // not an answer either; shows that the keys before it were read
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.capture().find("status"), std::string::npos) << t.capture();
  EXPECT_EQ(t.cursor().x, 58);
  EXPECT_EQ(t.cursor().y, question);
  t.send_text("n");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  EXPECT_NE(t.capture().find("status 8"), std::string::npos) << t.capture();
  EXPECT_EQ(read_file(dir / "j.td"), old_journal);
}

// Ctrl-C ends the run as SIGINT: nothing changed, the shell's status 130, the
// terminal as it was, and the shell's next line on a fresh row below the panel.
void TerminalUse::expect_ctrl_c_ends(const std::string &command, const std::string &prompt) {
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run(wrapped(command));
  ASSERT_TRUE(t.wait_for(prompt)) << t.capture();
  ASSERT_TRUE(eventually([&] { return !mode_of(pane_tty()).canonical; })) << "raw for the key";
  t.send_text("4");  // the estimate begun, or no answer
  t.send_key("C-c");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  const std::vector<std::string> rows = t.rows();
  const int status = row_showing(rows, "status 130");
  EXPECT_GT(status, 0) << t.capture();
  EXPECT_GT(status, row_showing(rows, "└")) << "below the panel\n" << t.capture();
  EXPECT_EQ(rows[status - 1], "status 130");
  EXPECT_TRUE(t.cursor().visible);
  EXPECT_EQ(read_file(dir / "before"), read_file(dir / "after")) << "stty -g before and after";
  EXPECT_EQ(read_file(dir / "j.td"), old_journal);
}

TEST_F(TerminalUse, CtrlCAtTheQuestion) {
  existing_journal();
  expect_ctrl_c_ends("create j", "overwrite? y/n");
}

TEST_F(TerminalUse, CtrlCInTheEstimate) {
  open_period();
  expect_ctrl_c_ends("login j bob", "( hrs, min )");
  EXPECT_EQ(read_file(dir / "j.log"), old_text_log);
}

// A stop gives the terminal back (line mode, echo); the continue takes raw mode
// again and draws the screen anew over what others wrote meanwhile; the estimate
// is then finished with keys and booked as typed.
TEST_F(TerminalUse, StopAndContinueInTheEstimate) {
  open_period();
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run(wrapped("login j bob"));
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
  ASSERT_TRUE(eventually([&] { return !mode_of(pane_tty()).canonical; }));
  const pid_t pid = program_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(eventually([&] { return state_of(pid) == 'T'; })) << "stopped";
  const Mode stopped = mode_of(pane_tty());
  EXPECT_TRUE(stopped.canonical);
  EXPECT_TRUE(stopped.echo);
  EXPECT_TRUE(t.cursor().visible);
  write_file(pane_tty(), "\x1b[5;5HSCRIBBLE");  // another program's output over the panel
  ASSERT_TRUE(t.wait_for("SCRIBBLE"));

  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(eventually([&] { return t.capture().find("SCRIBBLE") == std::string::npos; }))
      << t.capture();
  ASSERT_TRUE(eventually([&] { return !mode_of(pane_tty()).canonical; }));
  EXPECT_FALSE(mode_of(pane_tty()).echo);
  EXPECT_NE(t.capture().find("( hrs, min )"), std::string::npos) << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 67; }));
  t.send_text("2");
  t.send_key("Right");
  t.send_text("15");
  t.send_key("Enter");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  EXPECT_NE(t.capture().find("status 0"), std::string::npos) << t.capture();
  EXPECT_EQ(record_of_file(dir / "j.td").total_time, 2u * 3600 + 15 * 60);
  EXPECT_EQ(read_file(dir / "before"), read_file(dir / "after"));
}

// The window shrinks while the question waits: the next panel is whole on the
// new size.
TEST_F(TerminalUse, ResizeWhileTheQuestionWaits) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  t.resize(80, 15);
  ASSERT_TRUE(eventually([&] {
    const std::string shown = t.capture();
    return std::count(shown.begin(), shown.end(), '\n') == 15;
  })) << t.capture();
  t.send_text("y");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  const std::vector<std::string> rows = t.rows();
  const int message = row_showing(rows, "j.td created at");
  ASSERT_GT(message, 2) << t.capture();
  // Message 11's frame: its top two rows above the text, its bottom five below.
  EXPECT_EQ(rows[message - 3].rfind("  ┌─ Tesseda", 0), 0u) << t.capture();
  EXPECT_EQ(rows[message - 1].rfind("  │ ", 0), 0u) << t.capture();
  EXPECT_TRUE(rows[message - 1].ends_with("│")) << "the right border in place";
  ASSERT_LE(message + 5, 15) << t.capture();
  EXPECT_EQ(rows[message + 4].rfind("  └", 0), 0u) << t.capture();
  EXPECT_NE(read_file(dir / "j.td"), old_journal);
}

// Too small for a panel: the run is headless, its question shown as plain text
// before any key, nothing drawn with colours or positions.
TEST_F(TerminalUse, SmallWindowGetsThePlainTranscript) {
  struct Size {
    int cols, rows;
  } sizes[] = {{60, 25}, {80, 9}};  // narrower than a panel, lower than one needs
  for (const Size &size : sizes) {
    existing_journal();
    Tmux t(dir.path);
    ASSERT_TRUE(t.started());
    t.resize(size.cols, size.rows);
    const std::string log = dir / "out";
    remove(log.c_str());
    t.run("tmux pipe-pane -o " + shell_quoted("cat >> " + shell_quoted(log)) + "; clear; " + bin +
          " create j; echo EN''D");
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << size.cols << "x" << size.rows << "\n" << t.capture();
    t.send_text("n");
    ASSERT_TRUE(t.wait_for("END")) << t.capture();
    const std::string out = read_file(log);
    const std::size_t run_start = out.find("overwrite? y/n");
    ASSERT_NE(run_start, std::string::npos);
    EXPECT_EQ(out.find("\x1b[0;"), std::string::npos) << "no colours";
    EXPECT_EQ(out.find(";3H"), std::string::npos) << "no positions";
    // Shown once: the transcript at the end holds only what the question did not.
    EXPECT_EQ(out.find("overwrite? y/n", run_start + 1), std::string::npos);
    EXPECT_EQ(read_file(dir / "j.td"), old_journal);
  }
}

// Standard output a pipe, or a terminal named dumb: the question is on the
// terminal before any key, and standard output's transcript is whole.
TEST_F(TerminalUse, HeadlessQuestionIsShownBeforeTheKey) {
  const std::string runs[] = {"create j | cat > transcript", "TERM=dumb " + bin + " create j"};
  for (const std::string &run : runs) {
    existing_journal();
    remove((dir / "transcript").c_str());
    Tmux t(dir.path);
    ASSERT_TRUE(t.started());
    const std::string line = run.rfind("create", 0) == 0 ? bin + " " + run : run;
    t.run("clear; " + line + "; echo EN''D");
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << run << "\n" << t.capture();
    EXPECT_NE(t.capture().find("Warning !!"), std::string::npos) << t.capture();
    t.send_text("n");
    ASSERT_TRUE(t.wait_for("END")) << t.capture();
    EXPECT_EQ(read_file(dir / "j.td"), old_journal);
    if (file_exists(dir / "transcript")) {
      EXPECT_NE(read_file(dir / "transcript").find("overwrite? y/n"), std::string::npos);
    }
  }
}

// Made narrower than a panel while the question waits: the terminal is given
// back, and the rest of the run comes as plain text.
TEST_F(TerminalUse, NarrowedWhileTheQuestionWaits) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  t.resize(60, 25);
  ASSERT_TRUE(eventually([&] { return t.rows()[0].size() <= 60; }));
  t.send_text("y");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  const std::string shown = t.capture();
  EXPECT_NE(shown.find("j.td created at"), std::string::npos) << shown;
  EXPECT_NE(shown.find("status 0"), std::string::npos) << shown;
  const std::string coloured = t.capture_escapes();
  const std::size_t created = coloured.find("j.td created at");
  ASSERT_NE(created, std::string::npos);
  EXPECT_EQ(coloured.rfind("\x1b[", created), coloured.rfind("\x1b[", coloured.find("overwrite?")))
      << "colours after the window narrowed:\n" << coloured;
  EXPECT_TRUE(t.cursor().visible);
}
