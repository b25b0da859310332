// The terminal as users have it, in tmux: mouse reports and Alt keys at the
// question, Ctrl-C, a stop and a continue in the estimate, resizes, a narrow
// window, and a question asked with standard output in a pipe; pasted lines and
// type-ahead, pastes and non-ASCII keys at the question and in the estimate, a
// resize or a stop while the estimate waits, a start in the background.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_terminal.h"
#include "support/journal_fixture.h"
#include "support/journal_record.h"
#include "support/shell.h"
#include "support/eventually.h"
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

// Every row the pane shows, however high it is, trailing blanks dropped.
std::vector<std::string> shown_rows(const Tmux &t) {
  std::vector<std::string> rows;
  const std::string text = t.capture();
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  return rows;
}

// The 1-based rows of every row that holds the text.
std::vector<int> rows_showing(const std::vector<std::string> &rows, const std::string &text) {
  std::vector<int> found;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find(text) != std::string::npos) found.push_back(int(i) + 1);
  return found;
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
  void existing_journal() { old_journal = ::existing_journal(dir); }
  void open_period() {
    ASSERT_NO_FATAL_FAILURE(::open_period(dir));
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
  // login over the open period under the reporting shell (wrapped), up to the
  // estimate read raw; pid is the program's.
  void wrapped_estimate_waits(Tmux &t, pid_t &pid) {
    open_period();
    ASSERT_TRUE(t.started());
    t.run(wrapped("login j bob"));
    ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
    ASSERT_TRUE(eventually([&] { return !mode_of(pane_tty()).canonical; }));
    pid = program_pid();
    ASSERT_GT(pid, 0);
  }
  // The command started with &, up to its stop at the prompt's wait for a key.
  void started_in_the_background(Tmux &t, const std::string &command, const std::string &prompt) {
    ASSERT_TRUE(t.started());
    t.run("tty > tty_name; clear; " + bin + " " + command + " & echo $! > pid");
    ASSERT_TRUE(t.wait_for(prompt)) << t.capture();
    ASSERT_TRUE(eventually([&] { return file_exists(dir / "pid") && program_pid() > 0; }));
    ASSERT_TRUE(eventually([&] { return state_of(program_pid()) == 'T'; })) << "stopped for its read";
  }
  // The n typed at the question: status 8, the journal as it was.
  void answered_no(Tmux &t) {
    t.send_text("n");
    ASSERT_TRUE(t.wait_for("END")) << t.capture();
    EXPECT_NE(t.capture().find("status 8"), std::string::npos) << t.capture();
    EXPECT_EQ(read_file(dir / "j.td"), old_journal);
  }
  void expect_ctrl_c_ends(const std::string &command, const std::string &prompt);
  // login over the open period, up to the estimate waiting for its first key.
  // A job alone (after = "") is what fg brings back after a stop.
  void estimate_waits(Tmux &t, const std::string &before = "clear; ",
                      const std::string &after = "; echo \"status $?\"; echo EN''D") {
    open_period();
    ASSERT_TRUE(t.started());
    t.run(before + bin + " login j bob" + after);
    ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
    ASSERT_TRUE(eventually([&] { return t.cursor().x == 67; })) << t.capture();
  }
  unsigned booked_seconds() const { return record_of_file(dir / "j.td").total_time; }
  // From the estimate's first field: the minutes typed in the second, then the end.
  void minutes_and_end(Tmux &t, const std::string &minutes) {
    t.send_key("Enter");
    t.send_text(minutes);
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("END")) << t.capture();
  }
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
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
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
// again and draws the estimate anew below what others wrote meanwhile, which
// stays; the estimate is then finished with keys and booked as typed.
TEST_F(TerminalUse, StopAndContinueInTheEstimate) {
  Tmux t(dir.path);
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(wrapped_estimate_waits(t, pid));
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(eventually([&] { return state_of(pid) == 'T'; })) << "stopped";
  const Mode stopped = mode_of(pane_tty());
  EXPECT_TRUE(stopped.canonical);
  EXPECT_TRUE(stopped.echo);
  EXPECT_TRUE(t.cursor().visible);
  write_file(pane_tty(), "\x1b[5;5HSCRIBBLE");  // another program's output over the panel
  ASSERT_TRUE(t.wait_for("SCRIBBLE"));

  ASSERT_EQ(kill(pid, SIGCONT), 0);
  // The cursor stood after SCRIBBLE on row 5: the panel takes rows 6 to 13.
  const int prompt = 6 + 5;
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 67 && t.cursor().y == prompt; }))
      << t.capture();
  ASSERT_TRUE(eventually([&] { return !mode_of(pane_tty()).canonical; }));
  EXPECT_FALSE(mode_of(pane_tty()).echo);
  const std::vector<std::string> rows = t.rows();
  EXPECT_EQ(row_showing(rows, "SCRIBBLE"), 5) << "others' output stays\n" << t.capture();
  EXPECT_EQ(rows[5].rfind("  ┌─ Tesseda", 0), 0u) << t.capture();
  EXPECT_EQ(row_showing(rows, "( hrs, min )"), prompt) << t.capture();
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

// A taller window pulls rows back from the scrollback while the question
// waits: the cursor stays after "y/n" on the question's row, and the next panel
// comes below the question's.
TEST_F(TerminalUse, TallerWhileTheQuestionWaits) {
  existing_journal();
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("seq 1 60; " + bin + " create j; echo \"status $?\"; echo EN''D");
  ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 58; }));
  t.resize(80, 30);
  ASSERT_TRUE(eventually([&] { return shown_rows(t).size() == 30; }));
  ASSERT_TRUE(eventually([&] {
    const TmuxCursor c = t.cursor();
    return c.x == 58 && c.y == row_showing(shown_rows(t), "overwrite? y/n");
  })) << t.capture();
  t.send_text("y");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  const std::vector<std::string> rows = shown_rows(t);
  const std::vector<int> bottoms = rows_showing(rows, "└");
  const int created = row_showing(rows, "j.td created at");
  ASSERT_GE(bottoms.size(), 1u) << t.capture();
  EXPECT_LT(bottoms[0], created) << "the notice below the question\n" << t.capture();
  EXPECT_GT(row_showing(rows, "overwrite? y/n"), 0) << "the question not overwritten\n"
                                                    << t.capture();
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

// Lines pasted or typed ahead after a command are the shell's when the run reads
// no key: the second command runs, whole. A key typed before the question is
// shown answers nothing: the run waits for one typed after it.
TEST_F(TerminalUse, PastedAndTypedAheadLinesAreTheShells) {
  {
    Tmux t(dir.path);
    ASSERT_TRUE(t.started());
    t.paste("clear; " + bin + " info j\necho SEC''OND-RAN\n");
    ASSERT_TRUE(t.wait_for("SECOND-RAN")) << t.capture();
    const std::vector<std::string> rows = t.rows();
    EXPECT_GT(row_showing(rows, "SECOND-RAN"), row_showing(rows, "└")) << t.capture();
    EXPECT_TRUE(rows[row_showing(rows, "SECOND-RAN") - 1].ends_with("$ SECOND-RAN")) << t.capture();
  }
  {
    Tmux t(dir.path);
    ASSERT_TRUE(t.started());
    t.run("clear; sleep 0.5; " + bin + " info j");
    t.run("echo AHE''AD-RAN");  // typed before the panel is drawn
    ASSERT_TRUE(t.wait_for("AHEAD-RAN")) << t.capture();
    EXPECT_NE(t.capture().find("find log file"), std::string::npos) << t.capture();
  }
  {
    existing_journal();
    Tmux t(dir.path);
    ASSERT_TRUE(t.started());
    t.run("clear; sleep 0.5; " + bin + " create j; echo \"status $?\"; echo EN''D");
    t.send_text("y");  // typed before the question is shown
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.capture();
    ASSERT_TRUE(eventually([&] { return t.cursor().x == 58; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(t.capture().find("status"), std::string::npos) << "answered\n" << t.capture();
    ASSERT_NO_FATAL_FAILURE(answered_no(t));
  }
}

// Keys held down while a run that reads none draws its panel: every one of them
// reaches the shell, in order.
TEST_F(TerminalUse, KeysTypedWhileThePanelDrawsAreTheShells) {
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("clear; " + bin + " info j; echo EN''D");
  // A command typed key by key, as fast as a held key repeats, its keys told
  // apart so that their order shows. Their echo may land under the panel; what
  // the shell runs shows whether it got them all.
  t.send_text("echo ");
  std::string typed;
  for (int i = 0; i < 30; ++i) {
    std::string key(1, 'x');
    key += char('0' + i % 10);
    t.send_text(key);
    typed += key;
  }
  t.send_key("Enter");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::string> rows = t.rows();
    return std::find(rows.begin(), rows.end(), typed) != rows.end();
  })) << t.capture();
}

// Nothing but real keys answer the question: pastes of any size, a paste whose
// end never comes, bytes that are no UTF-8, a flood of resizes. Nothing of them
// reaches the shell's next line.
TEST_F(TerminalUse, BadInputNeverAnswersTheQuestion) {
  struct Case {
    const char *what;
    std::string pasted;
    int quiet_ms = 300;  // before the answer is typed
  } cases[] = {
      {"bracketed paste", "\x1b[200~y\x1b[201~"},
      {"100 KB bracketed paste", "\x1b[200~" + std::string(100000, 'y') + "\x1b[201~"},
      {"100 KB plain paste", std::string(100000, 'q')},
      {"paste whose end never comes", "\x1b[200~yyy", 1500},
      {"bytes that are no UTF-8", "\xff\xc0\xaf\xed\xa0\x80\xe3\x82\xfe"},
      {"full-width y", "\xef\xbd\x99"},
  };
  for (const Case &c : cases) {
    Tmux t(dir.path);
    ASSERT_NO_FATAL_FAILURE(question_waits(t));
    const int question = row_showing(t.rows(), "overwrite? y/n");
    t.paste(c.pasted);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.quiet_ms));
    EXPECT_EQ(t.capture().find("status"), std::string::npos) << c.what << "\n" << t.capture();
    EXPECT_EQ(t.cursor().y, question) << c.what;
    t.send_text("n");
    ASSERT_TRUE(t.wait_for("END")) << c.what << "\n" << t.capture();
    EXPECT_NE(t.capture().find("status 8"), std::string::npos) << c.what << "\n" << t.capture();
    const std::vector<std::string> rows = t.rows();
    EXPECT_EQ(rows[row_showing(rows, "END")], "$") << c.what << ": the shell's next line\n"
                                                   << t.capture();
    EXPECT_EQ(read_file(dir / "j.td"), old_journal) << c.what;
  }
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  for (int i = 0; i < 40; ++i) t.resize(80, 25 + i % 3);
  t.resize(80, 25);
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
}

// In the estimate a paste types nothing, and a character of several bytes is
// no Home or Delete: only the digits typed are booked.
TEST_F(TerminalUse, PastesAndNonAsciiKeysTypeNothingInTheEstimate) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(estimate_waits(t));
  t.paste("\x1b[200~99\r\x1b[201~");
  t.send_text("1");
  t.send_text("\xe3\x82\xa2");  // katakana a: its first byte alone would be Home
  t.send_text("2");
  t.send_key("Left");
  t.send_text("\xef\xbc\x91");  // full-width 1: its first byte alone would be Delete
  ASSERT_TRUE(eventually([&] { return t.capture().find("12:") != std::string::npos; }))
      << t.capture();
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "30"));
  EXPECT_NE(t.capture().find("status 0"), std::string::npos) << t.capture();
  EXPECT_EQ(booked_seconds(), 12u * 3600 + 30 * 60);
}

// A taller window pulls rows back from the scrollback while the estimate
// waits: the digits are drawn in the fields, on the row of the question, and
// the next panel comes below the estimate's.
TEST_F(TerminalUse, ResizeWhileTheEstimateWaits) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(estimate_waits(t, "seq 1 60; "));
  t.send_text("1");
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 68; }));
  t.resize(80, 30);
  ASSERT_TRUE(eventually([&] { return shown_rows(t).size() == 30; }));
  t.send_text("2");
  ASSERT_TRUE(eventually([&] { return t.capture().find("12:") != std::string::npos; }))
      << t.capture();
  const std::vector<std::string> rows = shown_rows(t);
  const int prompt = row_showing(rows, "( hrs, min )");
  EXPECT_NE(rows[prompt - 1].find("12:"), std::string::npos) << t.capture();
  EXPECT_EQ(t.cursor().y, prompt);
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "15"));
  EXPECT_EQ(booked_seconds(), 12u * 3600 + 15 * 60);
  const std::vector<std::string> after = shown_rows(t);
  const std::vector<int> tops = rows_showing(after, "┌─ Tesseda");
  const std::vector<int> bottoms = rows_showing(after, "└");
  ASSERT_EQ(tops.size(), 2u) << t.capture();
  ASSERT_EQ(bottoms.size(), 2u) << t.capture();
  EXPECT_LT(bottoms[0], tops[1]) << "message 8 below message 6\n" << t.capture();
  EXPECT_NE(after[row_showing(after, "( hrs, min )") - 1].find("12:15"), std::string::npos)
      << t.capture();
}

// Ctrl-Z, a taller window, fg: the estimate is drawn again on the new size,
// below what the shell wrote, which stays; the next panel lands below it.
TEST_F(TerminalUse, StopResizeAndForeground) {
  open_period();
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("seq 1 60; " + bin + " login j bob");  // the job alone, as fg brings it back
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 67; })) << t.capture();
  t.send_text("2");
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 68; })) << t.capture();
  t.send_key("C-z");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.capture();
  t.resize(80, 30);
  t.run("fg; echo EN''D");
  ASSERT_TRUE(eventually([&] { return rows_showing(shown_rows(t), "( hrs, min ) 2 :").size() == 2; }))
      << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 68; })) << t.capture();
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "15"));
  EXPECT_EQ(booked_seconds(), 2u * 3600 + 15 * 60);
  const std::vector<std::string> rows = shown_rows(t);
  EXPECT_EQ(rows_showing(rows, "fg;").size(), 1u) << "the shell's rows stay\n" << t.capture();
  EXPECT_LT(row_showing(rows, "Stopped"), rows_showing(rows, "( hrs, min )").back());
  const int entry = row_showing(rows, "Entry logged in");
  ASSERT_GT(entry, rows_showing(rows, "( hrs, min )").back()) << t.capture();
  EXPECT_EQ(rows[entry - 2].rfind("  ┌─ Tesseda", 0), 0u) << t.capture();
  EXPECT_EQ(rows[entry + 5].rfind("  └", 0), 0u) << "message 8 whole\n" << t.capture();
}

// Started in the background: stopped at its first wait for a key (as its read
// of the terminal would be), then fg: the question is drawn again at once, below,
// with no key.
TEST_F(TerminalUse, BackgroundStartThenForeground) {
  existing_journal();
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(started_in_the_background(t, "create j", "overwrite? y/n"));
  t.run("fg; echo \"status $?\"; echo EN''D");
  ASSERT_TRUE(eventually([&] {
    const TmuxCursor c = t.cursor();
    const std::vector<int> shown = rows_showing(t.rows(), "overwrite? y/n");
    return c.x == 58 && shown.size() == 2 && c.y == shown.back();
  })) << "the question drawn again below, before any key\n" << t.capture();
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
}

// Standard output a file: the estimate's row is written again to the terminal
// after each key, so the user sees what will be booked.
TEST_F(TerminalUse, EstimateWithOutputToAFileShowsEachKey) {
  open_period();
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("clear; " + bin + " login j bob > out.txt; echo \"status $?\"; echo EN''D");
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
  t.send_text("1");
  ASSERT_TRUE(t.wait_for("1 :")) << "the first digit shown\n" << t.capture();
  t.send_text("2");
  ASSERT_TRUE(t.wait_for("12:")) << "the second digit shown\n" << t.capture();
  t.send_key("Enter");
  t.send_text("3");
  ASSERT_TRUE(t.wait_for("12:3")) << t.capture();
  t.send_key("Enter");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  EXPECT_NE(t.capture().find("status 0"), std::string::npos) << t.capture();
  EXPECT_EQ(booked_seconds(), 12u * 3600 + 3 * 60);
  const std::string out = read_file(dir / "out.txt");
  EXPECT_NE(out.find("12:3"), std::string::npos) << "the transcript as before";
  EXPECT_EQ(out.find("1 :"), std::string::npos) << "the transcript shows the final screen";
}

// A paste at the question, as the terminal sends it once the program has turned
// bracketed paste on: the "y" in it answers nothing, and nothing of it reaches
// the shell; the n typed after it is the answer.
TEST_F(TerminalUse, PasteWithAYAtTheQuestionAnswersNothing) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  t.paste_as_terminal("mkdir -p my/dir\n");
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
  EXPECT_FALSE(file_exists(dir / "my")) << "the paste ran in the shell";
  const std::vector<std::string> rows = t.rows();
  EXPECT_EQ(rows[row_showing(rows, "END")], "$") << t.capture();
}

// Typed ahead of the question: the line answers nothing and goes back to the
// shell, which runs it once the run has ended.
TEST_F(TerminalUse, TypeAheadAtTheQuestionGoesBackToTheShell) {
  existing_journal();
  mkdir((dir / "my-dir").c_str(), 0755);
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  // One write, as a fast typist's keys come before the program starts.
  t.send_text("clear; " + bin + " create j; echo \"status $?\"; echo EN''D\rcd my-dir\r");
  ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 58; }));
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
  if (!give_back_missing().empty()) {
    skip_part(give_back_missing(), "the line typed ahead run by the shell");
    return;
  }
  t.run("pwd | sed 's/^/IN /'");
  ASSERT_TRUE(t.wait_for("IN /")) << t.capture();
  EXPECT_NE(t.capture().find("/my-dir\n"), std::string::npos) << t.capture();
}

// In the estimate a paste of "12 Enter 30 Enter" at the fields, marked as a
// paste, books nothing.
TEST_F(TerminalUse, PastedEstimateBooksNothing) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(estimate_waits(t));
  t.paste_as_terminal("12\n30\n");
  t.send_text("1");
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "5"));
  EXPECT_NE(t.capture().find("status 0"), std::string::npos) << t.capture();
  EXPECT_EQ(booked_seconds(), 3600u + 5 * 60);
}

// The same pasted right behind the command (the shell turned the marks off):
// held for the shell, it books nothing either.
TEST_F(TerminalUse, EstimatePastedAheadBooksNothing) {
  open_period();
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.paste("clear; " + bin + " login j bob; echo \"status $?\"; echo EN''D\n12\n30\n");
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 67; })) << t.capture();
  t.send_key("Escape");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  EXPECT_NE(t.capture().find("status 6"), std::string::npos) << t.capture();
  EXPECT_EQ(read_file(dir / "j.td"), old_journal);
}

namespace {

// A row the run drew: its frame is on it.
bool drawn_by_the_run(const std::string &row) {
  return row.find("│") != std::string::npos || row.find("┌") != std::string::npos ||
         row.find("└") != std::string::npos;
}

// Every row of `before` that the run did not draw stands unchanged, in its place,
// in `after`; the last one (the prompt the next command is typed at) aside.
void expect_others_rows_kept(std::vector<std::string> before, const std::vector<std::string> &after) {
  while (!before.empty() && before.back().empty()) before.pop_back();
  if (!before.empty()) before.pop_back();
  ASSERT_LE(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!drawn_by_the_run(before[i])) {
      EXPECT_EQ(after[i], before[i]) << "row " << i + 1;
    }
}

struct Window {
  const char *name;
  int cols, rows;
};

class StoppedInTheEstimate : public TerminalUse, public ::testing::WithParamInterface<Window> {};

}  // namespace

// Ctrl-Z in the estimate, output while it is stopped, the window resized, fg:
// no row that the run did not draw changes. The estimate comes again below the
// shell's rows with the fields as typed; in a window too small for a panel, as
// plain text. Then it is finished and booked.
TEST_P(StoppedInTheEstimate, EveryRowTheRunDidNotDrawStays) {
  const Window w = GetParam();
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(estimate_waits(t, "seq 1 12; ", ""));
  t.send_text("2");
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 68; })) << t.capture();
  t.send_key("C-z");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.capture();
  t.run("echo WHILE''-STOPPED");
  ASSERT_TRUE(t.wait_for("\nWHILE-STOPPED")) << t.capture();
  t.resize(w.cols, w.rows);
  ASSERT_TRUE(eventually([&] { return int(shown_rows(t).size()) == w.rows; }));
  const std::vector<std::string> before = t.history();
  t.run("fg; echo EN''D");
  const bool panel = w.cols >= 80 && w.rows >= 10;
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::string> rows = t.history();
    return rows_showing(rows, "( hrs, min ) 2 :").size() == 2 &&
           rows_showing(rows, "( hrs, min ) 2 :").back() > row_showing(rows, "WHILE-STOPPED");
  })) << "the estimate again, as typed\n" << t.capture();
  const std::vector<std::string> after = t.history();
  ASSERT_NO_FATAL_FAILURE(expect_others_rows_kept(before, after));
  if (panel) {
    const std::vector<std::string> rows = shown_rows(t);
    const int prompt = rows_showing(rows, "( hrs, min )").back();
    ASSERT_TRUE(eventually([&] { return t.cursor().x == 68 && t.cursor().y == prompt; }))
        << t.capture();
    ASSERT_GE(prompt, 6) << t.capture();
    EXPECT_EQ(rows[prompt - 6].rfind("  ┌─ Tesseda", 0), 0u) << "the panel whole\n" << t.capture();
    ASSERT_LT(prompt + 1, int(rows.size()));
    EXPECT_EQ(rows[prompt + 1].rfind("  └", 0), 0u) << "the panel whole\n" << t.capture();
  }
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "15"));
  EXPECT_EQ(booked_seconds(), 2u * 3600 + 15 * 60);
}

INSTANTIATE_TEST_SUITE_P(Terminal, StoppedInTheEstimate,
                         ::testing::Values(Window{"SameWindow", 80, 25}, Window{"LowerWindow", 80, 15},
                                           Window{"NarrowerWindow", 70, 25}),
                         [](const auto &p) { return std::string(p.param.name); });

// A second Ctrl-Z in the same run behaves as the first, and so does a third:
// each time the terminal is the shell's while stopped (line mode and echo, a
// visible cursor, no colours, no paste markers), and each fg brings the
// estimate back with the fields as typed, its keys working.
TEST_F(TerminalUse, StoppedThreeTimesInOneRun) {
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(estimate_waits(t, "tty > tty_name; clear; ", ""));
  const struct {
    const char *keys;  // typed before the stop
    const char *fields;  // shown after fg
    int cursor_x;
  } stops[] = {{"1", "( hrs, min ) 1 :", 68}, {"2", "( hrs, min ) 12:", 68}, {"\r3", "( hrs, min ) 12:3", 71}};
  for (int n = 1; n <= 3; ++n) {
    const auto &s = stops[n - 1];
    t.send_text(s.keys);
    ASSERT_TRUE(eventually([&] { return t.cursor().x == s.cursor_x; })) << n << "\n" << t.capture();
    t.send_key("C-z");
    ASSERT_TRUE(eventually([&] { return rows_showing(t.history(), "Stopped").size() == std::size_t(n); }))
        << n << "\n" << t.capture();
    const Mode stopped = mode_of(pane_tty());
    EXPECT_TRUE(stopped.canonical && stopped.echo) << "stop " << n;
    EXPECT_TRUE(t.cursor().visible) << "stop " << n;
    const std::string pasted = "PASTED-" + std::to_string(n);
    t.paste_as_terminal("echo " + pasted + "\n");  // marked only if the mode was left on
    ASSERT_TRUE(eventually([&] {
      const std::vector<std::string> rows = t.rows();
      return std::find(rows.begin(), rows.end(), pasted) != rows.end();
    }))
        << "stop " << n << ": the shell did not get a plain paste\n" << t.capture();
    const std::string coloured = t.capture_escapes();
    const std::size_t line = coloured.rfind("\n" + pasted);
    ASSERT_NE(line, std::string::npos) << coloured;
    EXPECT_TRUE(colours_in(coloured.substr(line, coloured.find('\n', line + 1) - line)).empty())
        << "stop " << n << ": the shell's output in colours";
    t.run("fg");
    ASSERT_TRUE(eventually([&] {
      const std::vector<std::string> rows = t.rows();
      const std::vector<int> shown = rows_showing(rows, s.fields);
      return !shown.empty() && shown.back() > row_showing(rows, pasted) &&
             t.cursor().y == shown.back() && t.cursor().x == s.cursor_x;
    })) << "fg " << n << "\n" << t.capture();
  }
  t.send_text("0");
  t.send_key("Enter");
  ASSERT_TRUE(eventually([&] { return t.capture().find("Entry logged in") != std::string::npos; }))
      << t.capture();
  EXPECT_EQ(booked_seconds(), 12u * 3600 + 30 * 60);
}

// Started with &: the run draws the estimate from the background, and its read
// of the terminal stops it, the terminal restored first: what the user types at
// the shell's prompt is neither in the panel's colours nor on its rows. fg
// brings the estimate back, and it is booked.
TEST_F(TerminalUse, BackgroundLoginRestoresBeforeItStops) {
  open_period();
  Tmux t(dir.path);
  ASSERT_NO_FATAL_FAILURE(started_in_the_background(t, "login j bob", "( hrs, min )"));
  EXPECT_TRUE(mode_of(pane_tty()).canonical);
  EXPECT_TRUE(t.cursor().visible);
  t.send_text("echo TY''PED");
  ASSERT_TRUE(t.wait_for("echo TY''PED")) << t.capture();
  const std::vector<std::string> rows = t.rows();
  EXPECT_GT(row_showing(rows, "echo TY''PED"), row_showing(rows, "└")) << "typed over the panel\n"
                                                                       << t.capture();
  const std::string coloured = t.capture_escapes();
  const std::size_t typed = coloured.find("echo TY''PED");
  ASSERT_NE(typed, std::string::npos);
  const std::size_t line = coloured.rfind('\n', typed);
  EXPECT_TRUE(colours_in(coloured.substr(line, typed - line)).empty()) << "typed in the panel's colours";
  t.send_key("C-u");
  t.run("fg; echo EN''D");
  ASSERT_TRUE(eventually([&] { return rows_showing(t.rows(), "( hrs, min )").size() == 2; }))
      << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 67; })) << t.capture();
  t.send_text("1");
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "30"));
  EXPECT_EQ(booked_seconds(), 3600u + 30 * 60);
}

// Standard input a terminal other than the one the run belongs to: no job
// control stands between them, so the run reads its keys there and never stops.
TEST_F(TerminalUse, KeysFromAnotherTerminal) {
  existing_journal();
  const int other = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(grantpt(other), 0);
  ASSERT_EQ(unlockpt(other), 0);
  const std::string other_name = ptsname(other);
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("clear; " + bin + " create j < " + shell_quoted(other_name) + "; echo \"status $?\"; echo EN''D");
  ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.capture();
  ASSERT_EQ(write(other, "n", 1), 1);
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  close(other);
  EXPECT_NE(t.capture().find("status 8"), std::string::npos) << t.capture();
  EXPECT_EQ(read_file(dir / "j.td"), old_journal);
}

// Under `stty tostop` the background run's first write stops it, the terminal
// given back first; nothing of the panel comes before fg, and then it comes
// below the shell's rows, and is booked.
TEST_F(TerminalUse, BackgroundLoginUnderTostop) {
  open_period();
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("tty > tty_name; stty tostop; clear; " + bin + " login j bob & echo $! > pid");
  ASSERT_TRUE(eventually([&] { return file_exists(dir / "pid") && program_pid() > 0; }));
  ASSERT_TRUE(eventually([&] { return state_of(program_pid()) == 'T'; })) << "stopped for its write";
  EXPECT_EQ(t.capture().find("Tesseda"), std::string::npos) << "written from the background\n"
                                                            << t.capture();
  EXPECT_TRUE(mode_of(pane_tty()).canonical);
  t.run("fg; echo \"status $?\"; echo EN''D");
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 67; })) << t.capture();
  const std::vector<int> prompts = rows_showing(t.rows(), "( hrs, min )");
  ASSERT_EQ(prompts.size(), 1u) << "drawn once, where the terminal now is\n" << t.capture();
  EXPECT_GT(prompts[0], row_showing(t.rows(), "fg;")) << t.capture();
  t.send_text("3");
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "10"));
  EXPECT_EQ(booked_seconds(), 3u * 3600 + 10 * 60);
  t.run("stty -tostop");
}

// Stops by every signal of job control, sent by hand, over and over: each one
// gives the terminal back before the run stops, each continue takes raw mode
// again, and the estimate is then booked as typed.
TEST_F(TerminalUse, StopsOfEveryKindInALoop) {
  Tmux t(dir.path);
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(wrapped_estimate_waits(t, pid));
  const int signals[] = {SIGTTIN, SIGTTOU, SIGTSTP};
  for (int i = 0; i < 9; ++i) {
    const int sig = signals[i % 3];
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(eventually([&] { return state_of(pid) == 'T'; })) << "stopped by " << sig;
    EXPECT_TRUE(mode_of(pane_tty()).canonical) << "stopped by " << sig << " without a restore";
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(eventually([&] { return state_of(pid) != 'T' && !mode_of(pane_tty()).canonical; }))
        << "raw again after " << sig;
  }
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 67; })) << t.capture();
  t.send_text("4");
  ASSERT_NO_FATAL_FAILURE(minutes_and_end(t, "20"));
  EXPECT_NE(t.capture().find("status 0"), std::string::npos) << t.capture();
  EXPECT_EQ(booked_seconds(), 4u * 3600 + 20 * 60);
  EXPECT_EQ(read_file(dir / "before"), read_file(dir / "after"));
}
