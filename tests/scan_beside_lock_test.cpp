// A login's track file scan, made long by strace's delays on its lookups, runs
// before the journal's lock: info and logout complete meanwhile; a signal in the
// middle of the scan's lookup pool ends the run at once with nothing written,
// and on a real terminal gives the terminal back as it was; a folder that goes
// during the scan leaves a right, smaller sum.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/background.h"
#include "support/eventually.h"
#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

// Names in the track file: more than one batch, so the lookup pool takes part.
constexpr int tree_files = 3000;
constexpr int files_a_folder = 100;
constexpr int lookup_delay_us = 20000;  // a lookup on a slow share
// The names the scan gathers before it measures them, in parallel from the
// first such batch on: the pool's first batch of lookups ends only when each
// name was looked up.
constexpr int names_a_batch = 1024;
constexpr auto run_bound = std::chrono::seconds(60);

// src/dNN/fNNNN.c, each as many bytes as its number modulo 7 plus one, listed
// in j.trk; gives the sum of their sizes.
std::int32_t make_tree(const TempDir &dir) {
  std::string track;
  std::int32_t sum = 0;
  for (int i = 0; i < tree_files; ++i) {
    const std::string folder = "src/d" + std::to_string(i / files_a_folder);
    std::filesystem::create_directories(dir / folder);
    const std::string name = folder + "/f" + std::to_string(i) + ".c";
    write_file(dir / name, std::string(std::size_t(i % 7 + 1), 'x'));
    sum += i % 7 + 1;
    track += name + ";\r\n";
  }
  write_file(dir / "j.trk", track);
  return sum;
}

// The shell words that run the program under strace, each of its lookups made
// to wait so long; the trace of its lookups goes to the file "trace".
std::string slow_program(int delay_us, const std::string &command) {
  return "exec env " + std::string(strace_words) + " -f -o trace"
         " -e trace=newfstatat,statx,stat -e inject=newfstatat,statx,stat:delay_enter=" +
         std::to_string(delay_us) + " " + shell_quoted(TESSEDA_BIN) + " " + command;
}

// The lookups of the track file's names that a trace shows begun, and the
// threads that made them (each trace line starts with its thread's id).
struct Lookups {
  int begun = 0;
  std::set<std::string> threads;
};
Lookups lookups_in(const std::string &trace) {
  Lookups seen;
  for (const std::string &line : text_lines(read_file(trace)))
    if (line.find("src/d") != std::string::npos) {
      ++seen.begun;
      seen.threads.insert(line.substr(0, line.find(' ')));
    }
  return seen;
}

// The traced program's own pid: the first one the trace names.
pid_t traced_pid(const std::string &trace) { return std::atoi(read_file(trace).c_str()); }

// The program started in the background under strace, each lookup made to
// wait; the trace of its lookups in dir/trace, so a test can see the scan run.
struct SlowRun {
  std::string trace;
  std::unique_ptr<Background> run;
  SlowRun(const TempDir &dir, const std::string &command) : trace(dir / "trace") {
    std::filesystem::remove(trace);  // an earlier run's
    run = std::make_unique<Background>("cd " + shell_quoted(dir.path) + " && " +
                                       slow_program(lookup_delay_us, command) + " </dev/null >out 2>&1");
  }
  // Waits until the trace holds this many lookups of the track file's names.
  bool scanned(int lookups) const {
    bool enough = false;
    eventually([&] { return (enough = lookups_in(trace).begun >= lookups) || ended(); }, run_bound);
    return enough;
  }
  bool ended() const { return run->ended(); }
  // The run's end as the shell would see it: the exit status, or 128 + the signal.
  int wait_for_end() { return run->wait(run_bound); }
  pid_t program_pid() const { return traced_pid(trace); }
};

struct ScanBesideLock : ::testing::Test {
  TempDir dir;
  std::int32_t sum = 0;
  void SetUp() override {
    if (const std::string why = strace_missing(); !why.empty()) GTEST_SKIP() << why;
    sum = make_tree(dir);
    RunOptions opt;
    opt.dir = dir.path;
    ASSERT_EQ(run_tesseda({"create", "j"}, opt).status, 0);
  }
  int run(const std::vector<std::string> &args) {
    RunOptions opt;
    opt.dir = dir.path;
    return run_tesseda(args, opt).status;
  }
};

TEST_F(ScanBesideLock, InfoAndLogoutCompleteWhileALoginScans) {
  ASSERT_EQ(run({"login", "j", "ada"}), 0);
  SlowRun login(dir, "login j bob");
  ASSERT_TRUE(login.scanned(1200)) << read_file(dir / "out");
  EXPECT_EQ(run({"info", "j"}), 0);
  EXPECT_EQ(run({"logout", "j", "ada"}), 0);
  EXPECT_FALSE(login.ended()) << "the scan ended before the runs beside it: nothing was shown";
  EXPECT_EQ(login.wait_for_end(), 0) << read_file(dir / "out");
  // The logout booked in the middle, then the login after it on a closed journal.
  const Data d = record_of_file(dir / "j.td");
  EXPECT_EQ(d.total_entrys, 3);
  EXPECT_EQ(d.last_entry, 1);
  EXPECT_EQ(d.total_size, sum);
  EXPECT_EQ(std::string(d.last_name, 3), "bob");
}

TEST_F(ScanBesideLock, ASignalInTheMiddleOfTheScanEndsTheRunAndWritesNothing) {
  for (const int sig : {SIGINT, SIGTERM}) {
    const std::string journal = read_file(dir / "j.td");
    const std::string text_log = read_file(dir / "j.log");
    SlowRun login(dir, "login j bob");
    ASSERT_TRUE(login.scanned(1200)) << read_file(dir / "out");
    ASSERT_GT(login.program_pid(), 0);
    ASSERT_EQ(kill(login.program_pid(), sig), 0);
    EXPECT_EQ(login.wait_for_end(), 128 + sig) << "signal " << sig << ": " << read_file(dir / "out");
    EXPECT_EQ(read_file(dir / "j.td"), journal) << "signal " << sig;
    EXPECT_EQ(read_file(dir / "j.log"), text_log) << "signal " << sig;
  }
}

// Each lookup held so long that the pool's first round outlasts the test's own
// steps many times over: begun when a second thread shows in the trace, it has
// seconds to run when the signal comes.
constexpr int held_lookup_us = 150000;

// Whether what stands at `at` in a pane's capture with escapes is drawn in the
// default colours and attributes: the capture sets them only where they change,
// so each SGR sequence before it counts.
bool default_colours_at(const std::string &escaped, std::size_t at) {
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  bool foreground = false, background = false, attributes = false;  // set away from the default
  const auto end = escaped.begin() + std::ptrdiff_t(std::min(at, escaped.size()));
  for (std::sregex_iterator it(escaped.begin(), end, sgr), last; it != last; ++it) {
    std::stringstream params((*it)[1].str() + ";");  // ESC [ m is a reset as ESC [ 0 m
    for (std::string p; std::getline(params, p, ';');) {
      const int n = std::atoi(p.c_str());
      if (n == 0) foreground = background = attributes = false;
      else if (n == 39) foreground = false;
      else if (n == 49) background = false;
      else if ((n >= 30 && n <= 38) || (n >= 90 && n <= 97)) foreground = true;
      else if ((n >= 40 && n <= 48) || (n >= 100 && n <= 107)) background = true;
      else attributes = true;
    }
  }
  return !foreground && !background && !attributes;
}

// The line typed in the pane: the run under a shell of its own that reports how
// it ended (after a Ctrl-C the pane's shell would drop the rest of its line),
// the terminal's mode saved before and after.
std::string reported_in_pane(const std::string &run) {
  const std::string outer = "trap : INT QUIT; sh -c " + shell_quoted(run) + "; echo \"status $?\"";
  return "stty -g > before; clear; sh -c " + shell_quoted(outer) + "; stty -g > after; echo EN''D";
}

// On a real terminal: Ctrl-C typed, or SIGTERM sent, while the pool's threads
// are in their first round. The run ends before that round could (so neither
// at the scan's end nor at the round's), the shell sees 128 + the signal, the
// terminal is as it was and the shell's next line echoes in default colours
// from column 1; nothing is written.
TEST_F(ScanBesideLock, ASignalInTheMiddleOfThePoolGivesTheTerminalBack) {
  SKIP_WHEN(tmux_missing());
  // The pane's shell and the program start with the signals' own actions.
  for (int sig : {SIGINT, SIGTERM}) signal(sig, SIG_DFL);
  const std::string trace = dir / "trace";
  struct Case {
    int sig;
    bool typed;  // Ctrl-C on the terminal, else sent to the program
  } cases[] = {{SIGINT, true}, {SIGTERM, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    const std::string journal = read_file(dir / "j.td");
    const std::string text_log = read_file(dir / "j.log");
    std::filesystem::remove(trace);
    Tmux t(dir.path);
    ASSERT_TRUE(t.started());
    t.run(reported_in_pane(slow_program(held_lookup_us, "login j bob")));
    ASSERT_TRUE(eventually([&] { return lookups_in(trace).threads.size() >= 2; }, run_bound))
        << "no lookup of the pool's threads\n" << t.capture();
    if (c.typed) {
      t.send_key("C-c");
    } else {
      ASSERT_GT(traced_pid(trace), 0);
      ASSERT_EQ(kill(traced_pid(trace), c.sig), 0);
    }
    ASSERT_TRUE(t.wait_for("END", 30000)) << "the run hangs\n" << t.capture();
    EXPECT_LT(lookups_in(trace).begun, names_a_batch) << "ended after the pool's round";
    EXPECT_NE(t.capture().find("status " + std::to_string(128 + c.sig)), std::string::npos)
        << t.capture();
    EXPECT_EQ(read_file(dir / "before"), read_file(dir / "after")) << "stty -g before and after";
    t.send_text("typed");
    ASSERT_TRUE(t.wait_for("$ typed")) << "no echo\n" << t.capture();
    const std::vector<std::string> rows = t.rows();
    const auto end = std::find(rows.begin(), rows.end(), "END");
    ASSERT_NE(end, rows.end()) << t.capture();
    ASSERT_NE(end + 1, rows.end());
    EXPECT_EQ(end[1], "$ typed") << "the next line in column 1\n" << t.capture();
    const TmuxCursor cursor = t.cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.y, end - rows.begin() + 2);
    EXPECT_EQ(cursor.x, 8);
    const std::string coloured = t.capture_escapes();
    EXPECT_TRUE(default_colours_at(coloured, coloured.find("$ typed")))
        << "colours left set\n" << coloured;
    EXPECT_EQ(read_file(dir / "j.td"), journal);
    EXPECT_EQ(read_file(dir / "j.log"), text_log);
  }
}

TEST_F(ScanBesideLock, AFolderThatGoesDuringTheScanLeavesTheSumOfWhatWasThere) {
  SlowRun login(dir, "login j bob");
  ASSERT_TRUE(login.scanned(1200)) << read_file(dir / "out");
  // The last folder, whose names the scan has not reached yet.
  const int last = (tree_files - 1) / files_a_folder;
  std::int32_t gone = 0;
  for (int i = last * files_a_folder; i < tree_files; ++i) gone += i % 7 + 1;
  std::filesystem::remove_all(dir / ("src/d" + std::to_string(last)));
  EXPECT_EQ(login.wait_for_end(), 0) << read_file(dir / "out");
  EXPECT_EQ(record_of_file(dir / "j.td").total_size, sum - gone);
}

}  // namespace
