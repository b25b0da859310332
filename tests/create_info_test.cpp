// The create and info commands as a user runs them: real files in a temporary
// directory, a fixed clock, keys on standard input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

// The instant the clock shows unless a test passes another. journal_1996 and title_1996 spell out
// the same date and time, so the three must change together or the byte for byte comparisons fail.
const char *const march_1996 = "1996-03-01 10:20:30";
const std::string journal_1996 = new_journal_image("03/01/96", "10:20:30");
const std::string title_1996 =
    "\r\n Tesseda journal of project time and size\r\n"
    " Text log for proj.td created 03/01/96 10:20:30\r\n\r\n";

// A journal with history: three entries, a working period still open.
std::string journal_in_use() {
  Data d;
  d.description = 0x2B69B422;
  d.id_word = 0x16F19C0A;
  // 363725 seconds, which info must show as 101:02:05: the hours run on past a day instead of
  // wrapping. The negative size below must keep its sign on the panel.
  d.total_time = 101 * 3600 + 2 * 60 + 5;
  d.total_size = -42;
  d.total_entrys = 3;
  d.last_entry = 1;
  d.l_in_time = 828354030;
  std::memcpy(d.last_name, "Grace Hopper                ", 29);
  std::memcpy(d.last_date, "02/29/96", 9);
  std::memcpy(d.last_time, "09:15:00", 9);
  // A fill other than zero, so that a run which cleared these bytes in a journal it should leave
  // alone would fail the comparison of the whole file.
  std::memset(d.reserved, 0xA8, sizeof d.reserved);
  return record_image(d);
}

RunResult run(const TempDir &dir, const std::vector<std::string> &args,
              const std::string &input = "", const char *when = march_1996) {
  RunOptions opt;
  opt.dir = dir.path;
  opt.input = input;
  opt.fake_time = when;
  return run_tesseda(args, opt);
}

// The run in a child that may write no file past 100 bytes: a disk that is full.
RunResult run_on_full_disk(const TempDir &dir, const std::vector<std::string> &args,
                           const std::string &input) {
  int out[2];
  if (pipe(out) != 0) return {};
  // The limit is set in a forked child because an ordinary process cannot raise a lowered hard
  // limit again: set in the test process, it would bind the tests that follow. The program run
  // from the child inherits it.
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // A write past the limit normally kills the process with this signal. Ignored, which carries
    // over exec, it lets the write fail with an error instead. 100 bytes cannot hold the 400 of a
    // journal.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    RunResult r = run(dir, args, input);
    // The limit counts for regular files, not pipes, so the captured panel still gets through
    // whole. _exit then hands the status over without running the exit handlers copied from the
    // test process.
    if (write(out[1], r.out.data(), r.out.size()) < 0) _exit(255);
    _exit(r.status);
  }
  // The parent must close its own write end, or the loop below never meets the end of the pipe.
  // Reading comes before waitpid because a child blocked on a full pipe would never exit.
  close(out[1]);
  RunResult r;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, std::size_t(n));
  close(out[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  // A child ended by a signal gives -1, which no test expects.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return r;
}

bool shows(const RunResult &r, const std::string &text) {
  return r.out.find(text) != std::string::npos;
}

// Each test gets its own fixture object, hence its own folder. dir must stay declared before td
// and log, whose initialisers use it. Where the clock cannot be fixed the tests are skipped, since
// their expected bytes hold the time.
class Journal : public ::testing::Test {
 protected:
  TempDir dir;
  std::string td = dir / "proj.td";
  std::string log = dir / "proj.log";
  void SetUp() override {
    SKIP_WHEN(fake_time_missing());
  }
};

}  // namespace

TEST_F(Journal, CreateOnANewNameWritesTheFreshRecordAndNoTextLog) {
  RunResult r = run(dir, {"create", "proj"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(td), journal_1996);
  // Comparing the whole listing rules out a text log and also a stray file left by the writing.
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"proj.td"});
  EXPECT_TRUE(shows(r, "proj.td created at 10:20:30 03/01/96")) << r.out;
  EXPECT_FALSE(shows(r, "overwrite")) << r.out;
}

TEST_F(Journal, CreateOverAnExistingJournalAsksFirst) {
  struct Case {
    const char *what;
    std::string keys;
    int status;
  };
  // Status 8 is a refusal, 0 an overwrite. End of input counts as a no, and other keys are passed
  // over until an answer comes: in the last case the arrow and Delete sequences are skipped before
  // the Y is taken.
  const Case cases[] = {
      {"n", "n", 8},
      {"N", "N", 8},
      {"end of input", "", 8},
      {"ignored keys, then end of input", "q\x1b[A", 8},
      {"y", "y", 0},
      {"ignored keys, then Y", "x7 \r\x1b[A\x1b[3~Y", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old = journal_in_use();
    // Both files are written anew in each round, because a yes replaces the journal and lengthens
    // the text log.
    write_file(td, old);
    write_file(log, "history\r\n");
    RunResult r = run(dir, {"create", "proj"}, c.keys);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(shows(r, "a file of that name already exists, overwrite? y/n")) << r.out;
    if (c.status == 8) {
      EXPECT_EQ(read_file(td), old);
      EXPECT_EQ(read_file(log), "history\r\n");
      EXPECT_FALSE(shows(r, "created at")) << "no panel follows a no";
    } else {
      EXPECT_EQ(read_file(td), journal_1996);
      // A yes replaces only the binary log. The text log keeps its history and gets the new title
      // block at its end.
      EXPECT_EQ(read_file(log), "history\r\n" + title_1996);
      EXPECT_TRUE(shows(r, "proj.td created at 10:20:30 03/01/96")) << r.out;
    }
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"proj.td", "proj.log"}));
  }
}

TEST_F(Journal, SecondCreateAnsweredYesStartsAFreshJournal) {
  ASSERT_EQ(run(dir, {"create", "proj"}).status, 0);
  RunResult r = run(dir, {"CREATE", "proj"}, "y", "2001-12-24 23:59:58");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(td), new_journal_image("12/24/01", "23:59:58"));
  // The first create left no text log, so this one starts with the second journal's title block
  // and nothing before it. The command word in capitals works the same.
  EXPECT_EQ(read_file(log),
            "\r\n Tesseda journal of project time and size\r\n"
            " Text log for proj.td created 12/24/01 23:59:58\r\n\r\n");
}

TEST_F(Journal, InfoShowsAGoodJournalAndRefusesABadOne) {
  std::string corrupt = journal_1996;
  // One changed byte in a record of the right length: the length alone cannot give it away. The
  // "short" case below is the opposite, good bytes but 399 of the 400.
  corrupt[200] = 'x';
  struct Case {
    const char *what;
    bool exists;  // whether there is a binary log
    std::string content;
    int status;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"fresh journal", true, journal_1996, 0,
       {"Info on proj.td", "Last entry by -> new log at 10:20:30 03/01/96",
        "Total project time      -> 00:00:00", "Total source file sizes -> 0",
        "Total log entrys        -> 0"}},
      {"open working period", true, journal_in_use(), 0,
       {"Last entry by -> Grace Hopper", "at 09:15:00 02/29/96",
        "Total project time      -> 101:02:05", "Total source file sizes -> -42",
        "Total log entrys        -> 3"}},
      {"missing", false, "", 10, {"Error 3:10 -> Can't find log file proj.td"}},
      {"corrupt", true, corrupt, 12, {"proj.td is corrupt or is not a valid", "Press any key"}},
      {"short", true, journal_1996.substr(0, 399), 12, {"proj.td is corrupt"}},
      {"empty", true, "", 12, {"proj.td is corrupt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the "missing" case would find the journal of the case before it.
    std::filesystem::remove(td);
    if (c.exists) write_file(td, c.content);
    RunResult r = run(dir, {"info", "proj"});
    EXPECT_EQ(r.status, c.status);
    for (const std::string &line : c.shown) EXPECT_TRUE(shows(r, line)) << line << "\n" << r.out;
    if (c.exists) {
      EXPECT_EQ(read_file(td), c.content) << "info changes nothing";
    }
    EXPECT_FALSE(file_exists(log)) << "info never begins a text log";
  }
}

TEST_F(Journal, InfoOnAnUnreadableJournalCannotOpenIt) {
  RunOptions opt;
  // Root reads a file whatever its mode, so chmod to 0 proves something only when the program runs
  // without privileges. Status 11 tells a journal that cannot be opened from one that is not
  // there, status 10.
  SKIP_WHEN(set_unprivileged(opt));
  opt.dir = dir.path;
  write_file(td, journal_1996);
  chmod(td.c_str(), 0);
  RunResult r = run_tesseda({"info", "proj"}, opt);
  EXPECT_EQ(r.status, 11);
  EXPECT_TRUE(shows(r, "Error 4:11 -> Unable to open the file proj.td")) << r.out;
}

TEST_F(Journal, CreateOnAFullDiskIsReportedAndLeavesTheOldJournal) {
  struct Case {
    const char *what;
    std::string old;  // empty: no binary log before
    std::string keys;
  };
  const Case cases[] = {{"new name", "", ""}, {"over an existing journal", journal_in_use(), "y"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, so a file found afterwards comes from its own setup
    // or its own run.
    std::filesystem::remove(td);
    std::filesystem::remove(log);
    if (!c.old.empty()) write_file(td, c.old);
    RunResult r = run_on_full_disk(dir, {"create", "proj"}, c.keys);
    EXPECT_EQ(r.status, 9);
    EXPECT_TRUE(shows(r, "Unable to create the file proj.td")) << r.out;
    EXPECT_FALSE(shows(r, "created at")) << r.out;
    // A failed create must leave no partial journal under a new name, and over an old one must
    // leave every byte as it was, even though the user had already answered yes.
    if (c.old.empty()) {
      EXPECT_FALSE(file_exists(td));
    } else {
      EXPECT_EQ(read_file(td), c.old);
    }
    // A text log may be there or not. What must not remain is a file of another name, such as a
    // half-written temporary one.
    for (const std::string &name : names_in(dir.path))
      EXPECT_TRUE(name == "proj.td" || name == "proj.log") << "left behind: " << name;
  }
}
