// A login's track file scan, made long by strace's delays on its lookups, runs
// before the journal's lock: info and logout complete meanwhile; a signal in the
// middle of the scan's lookup pool ends the run at once with nothing written;
// a folder that goes during the scan leaves a right, smaller sum.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Names in the track file: more than one batch, so the lookup pool takes part.
constexpr int tree_files = 3000;
constexpr int files_a_folder = 100;
constexpr int lookup_delay_us = 20000;  // a lookup on a slow share
constexpr auto run_bound = std::chrono::seconds(60);

std::string strace_missing() {
  if (!tool_installed("strace")) return "strace is not installed";
  if (run_shell("strace -qq -o /dev/null true 2>&1; echo $?").out != "0\n")
    return "strace may not trace here";
  return "";
}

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

// The program started in the background under strace, each lookup made to
// wait; the trace of its lookups in dir/trace, so a test can see the scan run.
struct SlowRun {
  pid_t strace_pid = -1;
  std::string trace;
  SlowRun(const TempDir &dir, const std::string &command) : trace(dir / "trace") {
    std::filesystem::remove(trace);  // an earlier run's
    strace_pid = fork();
    if (strace_pid == 0) {
      const std::string line = "cd " + shell_quoted(dir.path) +
                               " && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec strace -qq -f -o trace"
                               " -e trace=newfstatat,statx,stat -e inject=newfstatat,statx,stat:delay_enter=" +
                               std::to_string(lookup_delay_us) + " " + shell_quoted(TESSEDA_BIN) + " " + command +
                               " </dev/null >out 2>&1";
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~SlowRun() {
    if (strace_pid > 0) {
      kill(strace_pid, SIGKILL);
      waitpid(strace_pid, nullptr, 0);
    }
  }
  // Waits until the trace holds this many lookups of the track file's names.
  bool scanned(int lookups) const {
    const auto until = Clock::now() + run_bound;
    while (Clock::now() < until) {
      int n = 0;
      for (const std::string &line : text_lines(read_file(trace)))
        if (line.find("src/d") != std::string::npos) ++n;
      if (n >= lookups) return true;
      if (ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool ended() const { return waitpid(strace_pid, nullptr, WNOHANG) != 0 ? true : false; }
  // The run's end as the shell would see it: the exit status, or 128 + the signal.
  int wait_for_end() {
    const auto until = Clock::now() + run_bound;
    int ws = 0;
    while (Clock::now() < until) {
      if (waitpid(strace_pid, &ws, WNOHANG) == strace_pid) {
        strace_pid = -1;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;  // hangs; the destructor ends it
  }
  // The traced program's own pid: the first one the trace names.
  pid_t program_pid() const { return std::atoi(read_file(trace).c_str()); }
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
