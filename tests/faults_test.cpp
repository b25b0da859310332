// The program stopped from outside, reading a closed input, writing to a full
// disk: the terminal stays usable, no run hangs, and no failure passes for success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/journal_fixture.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

// The program as a word of a shell command line.
const std::string bin = shell_quoted(TESSEDA_BIN);

// A journal whose checksum does not match: info shows message 5 and waits.
void corrupt_journal(const TempDir &dir) {
  create_journal(dir);
  std::string image = read_file(dir / "j.td");
  image[40] ^= 1;
  write_file(dir / "j.td", image);
}

// Runs a shell command line and gives back what it printed.
std::string shell(const std::string &line) { return run_shell(line).out; }

// What follows "status " in the text, or -1.
int status_in(const std::string &text) {
  const size_t at = text.rfind("status ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 7);
}

// Where the program waits for the user: the set-up, the command, the prompt.
struct Wait {
  const char *name;
  void (*setup)(const TempDir &);
  const char *command;
  const char *prompt;
};

const Wait create_question = {"CreateQuestion", create_journal, "create j", "overwrite? y/n"};
const Wait estimate_editor = {"EstimateEditor", open_period, "login j bob", "( hrs, min )"};

// The terminal's modes as stty lists them, one word a line, of the ones asked.
std::string modes_in_pane(Tmux &t) {
  t.run("clear; stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(echo|icanon)$' | tr '\\n' ' '; "
        "echo MO''DES");
  if (!t.wait_for("MODES")) return "<stty gave nothing>";
  const std::string screen = t.capture();
  const size_t end = screen.find("MODES");
  const size_t start = screen.rfind('\n', end);
  return screen.substr(start + 1, end - start - 1);
}

class SignalInWait : public ::testing::TestWithParam<std::tuple<int, Wait>> {};

TEST_P(SignalInWait, LeavesTheTerminalUsableAndTheJournalAsItWas) {
  SKIP_WHEN(tmux_missing());
  const auto [sig, wait] = GetParam();
  TempDir dir;
  wait.setup(dir);
  const std::string journal = read_file(dir / "j.td");
  const std::string text_log = read_file(dir / "j.log");

  // The terminal's shell and the program start with the signals' own actions, as
  // from a login shell, even where this test itself runs with SIGINT ignored.
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  // The inner shell leaves its pid for the kill and becomes the program; the
  // outer one reports how it ended (an interactive shell would drop the rest of
  // the line after a child killed by SIGINT).
  const std::string inner = "echo $$ >pid; exec " + bin + " " + wait.command;
  const std::string outer = "sh -c " + shell_quoted(inner) + "; echo \"status $?\"";
  t.run("clear; sh -c " + shell_quoted(outer) + "; echo EN''D");
  ASSERT_TRUE(t.wait_for(wait.prompt)) << t.capture();
  // The prompt is drawn just before the key is read; give the read time to begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pid_t pid = std::atoi(read_file(dir / "pid").c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, sig), 0);
  ASSERT_TRUE(t.wait_for("END")) << "the program did not end on the signal\n" << t.capture();
  EXPECT_NE(status_in(t.capture()), 0) << t.capture();

  const std::string modes = modes_in_pane(t);
  EXPECT_NE(modes.find("icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find("echo "), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
  EXPECT_TRUE(t.cursor().visible);
  t.run("clear; echo PLA''IN");
  ASSERT_TRUE(t.wait_for("PLAIN"));
  const std::string shown = t.capture_escapes();
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "the shell's output is coloured:\n"
                                                   << shown;

  EXPECT_EQ(read_file(dir / "j.td"), journal);
  EXPECT_EQ(read_file(dir / "j.log"), text_log);
}

std::string signal_case_name(const ::testing::TestParamInfo<std::tuple<int, Wait>> &info) {
  const int sig = std::get<0>(info.param);
  const char *name = sig == SIGINT    ? "Sigint"
                     : sig == SIGTERM ? "Sigterm"
                     : sig == SIGQUIT ? "Sigquit"
                                      : "Sighup";
  return std::string(name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalInWait,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                                            ::testing::Values(create_question, estimate_editor)),
                         signal_case_name);

// Every wait for a key, with standard input at its end from the start, ends as
// its safe answer, headless and in a real terminal alike.
TEST(Faults, ClosedInputNeverHangs) {
  struct Case {
    const char *name;
    void (*setup)(const TempDir &);
    const char *command;
    int status;
    bool unreadable;  // the journal made unreadable: info shows message 4
  };
  const Case cases[] = {
      {"create's question answers n", create_journal, "create j", 8, false},
      {"the estimate editor is left as with Esc", open_period, "login j bob", 6, false},
      {"message 5 waits for a key", corrupt_journal, "info j", 12, false},
      {"message 4 waits for a key", create_journal, "info j", 11, true},
  };
  RunOptions refused;
  const std::string why_not_refused = set_unprivileged(refused);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unreadable && !why_not_refused.empty()) {
      skip_part(why_not_refused, c.name);
      continue;
    }
    TempDir dir;
    c.setup(dir);
    const std::string journal = read_file(dir / "j.td");
    if (c.unreadable) chmod((dir / "j.td").c_str(), 0);
    const std::string run = "timeout 10 " + (c.unreadable ? unprivileged_program_words() : bin) +
                            " " + c.command + " </dev/null";

    const std::string headless =
        shell("cd " + shell_quoted(dir.path) + " && " + run + " >out 2>&1; echo \"status $?\"");
    EXPECT_EQ(status_in(headless), c.status) << "headless (124: it hung)\n"
                                            << read_file(dir / "out");

    if (!tmux_available()) {
      skip_part(tmux_missing(), std::string(c.name) + " in a terminal");
    } else {
      Tmux t(dir.path);
      ASSERT_TRUE(t.started());
      t.run("clear; " + run + "; echo \"status $?\"; echo EN''D");
      ASSERT_TRUE(t.wait_for("END", 15000)) << t.capture();
      EXPECT_EQ(status_in(t.capture()), c.status) << "in a terminal (124: it hung)\n"
                                                 << t.capture();
    }
    chmod((dir / "j.td").c_str(), 0644);
    EXPECT_EQ(read_file(dir / "j.td"), journal);
  }
}

// A FIFO in place of one of the journal's files, with nobody at its other end:
// the run ends as for a file that cannot be opened (or is not there), never hangs.
TEST(Faults, FifoInPlaceOfAFileNeverHangs) {
  struct Case {
    const char *name;
    const char *fifo;
    const char *command;
    int status;
    const char *shown;
  };
  const Case cases[] = {
      {"a text log that login appends to", "j.log", "login j ada", 4,
       "Unable to open the file j.log"},
      {"a text log that create gives a title", "j.log", "create j", 0, "j.td created at"},
      {"a track file", "j.trk", "login j ada", 0, "Entry logged in j.log"},
      {"a binary log", "k.td", "info k", 10, "Can't find log file k.td"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    create_journal(dir);
    const std::string journal = read_file(dir / "j.td");
    ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0644), 0);
    const std::string report = shell("cd " + shell_quoted(dir.path) + " && echo y | timeout 10 " +
                                     bin + " " + c.command + " >out 2>&1; echo \"status $?\"");
    EXPECT_EQ(status_in(report), c.status) << "(124: it hung)\n" << read_file(dir / "out");
    EXPECT_NE(read_file(dir / "out").find(c.shown), std::string::npos) << read_file(dir / "out");
    if (c.status != 0) {
      EXPECT_EQ(read_file(dir / "j.td"), journal);
    }
  }
}

// Runs the program with a file size limit of zero, so that every write to a file
// fails (the limit's signal ignored, as the program then sees a failed write).
RunResult run_with_no_file_space(const std::vector<std::string> &args, const RunOptions &opt) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  none.rlim_cur = 0;
  const auto old_action = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  RunResult r = run_tesseda(args, opt);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_action);
  return r;
}

// A run on a full disk: the journal made before the disk fills (or none), the
// command, its input, and what it must end with.
struct FullDiskCase {
  const char *name;
  bool existing;
  std::vector<std::string> args;
  const char *input;
  int status;
  const char *shown;
};

// Runs the command on a small tmpfs filled up, mounted over the directory in a
// mount namespace of its own; its output, its status and the files it left go to
// the results directory.
RunResult run_on_full_tmpfs(const TempDir &dir, const FullDiskCase &c, const TempDir &results) {
  const std::string command = bin + shell_words(c.args);
  const std::string seed = c.existing ? bin + " create j </dev/null >/dev/null" : "true";
  const std::string script =
      "mount -t tmpfs -o size=128k tmpfs . || exit 99; cd \"$PWD\"; " + seed +
      "; cp j.td before.td 2>/dev/null; dd if=/dev/zero of=filler bs=4k >/dev/null 2>&1; "
      "printf " + shell_quoted(c.input) + " | " + command + " >" + shell_quoted(results / "out") +
      " 2>&1; echo $? >" + shell_quoted(results / "status") + "; rm filler; cp -r . " +
      shell_quoted(results.path);
  shell("cd " + shell_quoted(dir.path) + " && unshare -m --propagation private sh -c " +
        shell_quoted(script));
  RunResult r;
  r.status = file_exists(results / "status") ? std::atoi(read_file(results / "status").c_str())
                                             : -1;
  r.out = read_file(results / "out");
  return r;
}

// A disk that is full when the program writes: a report, never success. For
// create, status 9 and message 10, an existing journal exactly as it was and no
// temporary file left behind; for login, status 4 and message 4. Two real ways to
// fill it: a small tmpfs filled up (as root, where a mount namespace may be made)
// and a file size limit of zero.
TEST(Faults, FullDiskIsReported) {
  const FullDiskCase cases[] = {
      {"create, a new journal", false, {"create", "j"}, "", 9, "Unable to create the file j.td"},
      {"create over a journal", true, {"create", "j"}, "y", 9, "Unable to create the file j.td"},
      {"login", true, {"login", "j", "ada"}, "", 4, "Unable to open the file j."},
  };
  const bool can_mount = getuid() == 0 && shell("unshare -m true 2>&1; echo $?") == "0\n";
  if (!can_mount) skip_part("a mount of a full tmpfs needs root and unshare -m", "full tmpfs");
  for (const FullDiskCase &c : cases) {
    for (const bool tmpfs : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (tmpfs ? " on a full tmpfs" : " with no file space"));
      if (tmpfs && !can_mount) continue;
      TempDir dir, results;
      const std::string left = tmpfs ? results.path : dir.path;
      RunResult r;
      if (tmpfs) {
        r = run_on_full_tmpfs(dir, c, results);
      } else {
        RunOptions opt;
        opt.dir = dir.path;
        if (c.existing) {
          ASSERT_EQ(run_tesseda({"create", "j"}, opt).status, 0);
          write_file(dir / "before.td", read_file(dir / "j.td"));
        }
        opt.input = c.input;
        r = run_with_no_file_space(c.args, opt);
        // The limit, not a full disk, is named as the reason.
        EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
      }
      EXPECT_EQ(r.status, c.status) << r.out;
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
      if (c.status == 9) {
        if (c.existing)
          EXPECT_EQ(read_file(left + "/j.td"), read_file(left + "/before.td"));
        else
          EXPECT_FALSE(file_exists(left + "/j.td")) << "a half journal was left";
      }
      for (const auto &entry : std::filesystem::directory_iterator(left))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "a temporary file was left: " << entry.path();
    }
  }
}

}  // namespace
