// A login and a logout killed (SIGKILL) at each of their system calls in turn,
// by strace's fault injection: afterwards the record's checksum holds, and the
// record and the text log agree, or differ only by the one booking that was
// killed (the record rewritten, its lines not yet appended). Never a torn line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

// The program as a word of a shell command line.
const std::string bin = shell_quoted(TESSEDA_BIN);
// The leak check cannot work in a traced process; the sanitized program is
// traced without it.
const std::string strace = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -qq";

// The sanitizers' start-up makes hundreds of calls before the program looks at a
// journal; under them the kills begin at the first call that names a journal file.
#ifdef TESSEDA_ASAN_RUNTIME
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

int entry_lines(const std::string &log) {
  int entries = 0;
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = log.substr(at, end - at);
    if (line.size() > 14 && (line.substr(6, 6) == "login " || line.substr(6, 6) == "logout"))
      ++entries;
  }
  return entries;
}

bool checksum_holds(const std::string &image) {
  if (image.size() < 400) return false;
  std::uint32_t stored = 0;
  for (int i = 3; i >= 0; --i) stored = stored << 8 | static_cast<unsigned char>(image[i]);
  return stored == image_sum(image);
}

// The system calls of one whole run, in order, each with its number among the
// calls of its name: the places where a kill is tried (from the first call that
// names a journal file, when from_journal).
std::vector<std::pair<std::string, int>> system_calls_of(const TempDir &dir,
                                                         const std::string &command,
                                                         const std::string &input = "",
                                                         bool from_journal = sanitized) {
  run_shell("cd " + shell_quoted(dir.path) + " && printf " + shell_quoted(input) +
            " | " + strace + " -o trace " + bin + " " + command + " >/dev/null 2>&1");
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  const std::string trace = read_file(dir / "trace");
  bool journal_seen = !from_journal;
  for (size_t at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = trace.substr(at, end - at);
    const size_t paren = line.find('(');
    if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
      continue;
    const std::string name = line.substr(0, paren);
    ++seen[name];
    journal_seen = journal_seen || line.find("\"j.") != std::string::npos;
    if (journal_seen) calls.emplace_back(name, seen[name]);
  }
  return calls;
}

// The command run in the folder with the keys on its standard input, strace
// making the nth call of that name fail as the fault says ("signal=KILL").
void run_faulted(const TempDir &dir, const std::string &command, const std::string &keys,
                 const std::string &name, int nth, const std::string &fault) {
  run_shell("cd " + shell_quoted(dir.path) + " && (printf " + shell_quoted(keys) + " | " + strace +
            " -o /dev/null -e trace=" + name + " -e inject=" + name + ":" + fault +
            ":when=" + std::to_string(nth) + " " + bin + " " + command + " >/dev/null 2>&1) 2>/dev/null");
}

struct Journal {
  std::string record, text_log;
};

Journal journal_in(const TempDir &dir) { return {read_file(dir / "j.td"), read_file(dir / "j.log")}; }

void put_journal(const TempDir &dir, const Journal &j) {
  write_file(dir / "j.td", j.record);
  write_file(dir / "j.log", j.text_log);
}

TEST(KillPoints, AKilledBookingIsWholeAbsentOrOnlyInTheRecord) {
  if (run_shell("strace -qq -o /dev/null true 2>&1; echo $?").out != "0\n")
    GTEST_SKIP() << "strace is missing or may not trace here";
  struct Case {
    const char *name, *command;
    bool open_period;  // the journal's working period is open before the run
    const char *keys;
    int entries;       // the entries the booking adds
  };
  const Case cases[] = {{"login", "login j bob", false, "", 1},
                        {"login with an estimate", "login j bob", true, "1\r2\r", 2},
                        {"logout", "logout j bob", true, "", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir seed;
    RunOptions opt;
    opt.dir = seed.path;
    ASSERT_EQ(run_tesseda({"create", "j"}, opt).status, 0);
    ASSERT_EQ(run_tesseda({"login", "j", "ada"}, opt).status, 0);
    if (!c.open_period) {
      ASSERT_EQ(run_tesseda({"logout", "j", "ada"}, opt).status, 0);
    }
    const Journal before = journal_in(seed);
    const int entries_before = entry_lines(before.text_log);

    TempDir traced;
    put_journal(traced, before);
    const auto calls = system_calls_of(traced, c.command, c.keys);
    ASSERT_GT(calls.size(), 20u);
    ASSERT_EQ(entry_lines(read_file(traced / "j.log")), entries_before + c.entries)
        << "the run is whole";

    std::map<std::string, int> states;
    for (const auto &[name, nth] : calls) {
      SCOPED_TRACE(name + " #" + std::to_string(nth));
      TempDir dir;
      put_journal(dir, before);
      run_faulted(dir, c.command, c.keys, name, nth, "signal=KILL");
      const Journal after = journal_in(dir);
      ASSERT_TRUE(checksum_holds(after.record));
      const int in_record = record_of_file(dir / "j.td").total_entrys;
      const int in_text_log = entry_lines(after.text_log);
      EXPECT_EQ(after.text_log.compare(0, before.text_log.size(), before.text_log), 0)
          << "the history before the run stays";
      EXPECT_EQ(after.text_log.size() >= 2 ? after.text_log.substr(after.text_log.size() - 2) : "",
                "\r\n")
          << "no torn line";
      std::string state;
      if (in_record == entries_before && after.text_log == before.text_log)
        state = "untouched";
      else if (in_record == entries_before + c.entries && in_text_log == entries_before)
        state = "record rewritten, lines not yet appended";
      else if (in_record == entries_before + c.entries && in_text_log == entries_before + c.entries)
        state = "whole";
      else
        ADD_FAILURE() << "record " << in_record << " entries, text log " << in_text_log;
      ++states[state];
    }
    std::printf("%s: %zu kill points;", c.name, calls.size());
    for (const auto &[state, count] : states) std::printf(" %s %d;", state.c_str(), count);
    std::printf("\n");
  }
}

}  // namespace

namespace {

bool temporary_left(const TempDir &dir) {
  return !run_shell("ls -A " + shell_quoted(dir.path) + " | grep tesseda-").out.empty();
}

// create over a journal, stopped by a signal at each of its system calls: the
// old journal whole or the new one, and never a temporary file left behind.
// The signals that end a run wait while the new file is on its way; SIGKILL
// cannot wait, and the unnamed new file leaves nothing to find either, except
// in the one moment between its link under a name of its own and the rename
// over the old journal (a link cannot take an existing name's place).
TEST(KillPoints, ACreateStoppedAnywhereLeavesOneWholeJournalAndNoTemporary) {
  if (run_shell("strace -qq -o /dev/null true 2>&1; echo $?").out != "0\n")
    GTEST_SKIP() << "strace is missing or may not trace here";
  TempDir seed;
  RunOptions opt;
  opt.dir = seed.path;
  ASSERT_EQ(run_tesseda({"create", "j"}, opt).status, 0);
  ASSERT_EQ(run_tesseda({"login", "j", "ada"}, opt).status, 0);
  const Journal before = journal_in(seed);
  TempDir traced;
  put_journal(traced, before);
  const auto calls = system_calls_of(traced, "create j", "y");
  ASSERT_EQ(record_of_file(traced / "j.td").total_entrys, 0) << "the traced run is whole";
  for (const char *sig : {"KILL", "INT", "TERM", "HUP", "QUIT"}) {
    SCOPED_TRACE(sig);
    std::map<std::string, int> states;
    for (const auto &[name, nth] : calls) {
      SCOPED_TRACE(name + " #" + std::to_string(nth));
      TempDir dir;
      put_journal(dir, before);
      run_shell("cd " + shell_quoted(dir.path) + " && (printf y | " + strace + " -o /dev/null -e trace=" +
                name + " -e inject=" + name + ":signal=" + sig + ":when=" + std::to_string(nth) +
                " " + bin + " create j >/dev/null 2>&1) 2>/dev/null");
      const Journal after = journal_in(dir);
      const bool between_link_and_rename =
          std::string(sig) == "KILL" && name.rfind("rename", 0) == 0;
      EXPECT_EQ(temporary_left(dir), between_link_and_rename);
      const bool old_journal = after.record == before.record;
      EXPECT_TRUE(old_journal ||
                  (checksum_holds(after.record) && after.record.size() == 400 &&
                   record_of_file(dir / "j.td").total_entrys == 0));
      ++states[old_journal ? "old journal" : "new journal"];
    }
    std::printf("create j, SIG%s: %zu kill points;", sig, calls.size());
    for (const auto &[state, count] : states) std::printf(" %s %d;", state.c_str(), count);
    std::printf("\n");
  }
}

}  // namespace

namespace {

// The history of the journal now in place, as the text log tells it: "" when
// record and text log agree (the entries after the last title block, and the
// entries its lines name as lost, run from 1 to the record's count without a
// gap; that title block has the record's creation stamps; the last line is
// ended), else what is wrong.
std::string disagreement(const TempDir &dir) {
  if (!file_exists(dir / "j.td")) return "";  // no journal, nothing booked
  const std::string image = read_file(dir / "j.td");
  if (!checksum_holds(image)) return "record corrupt";
  const Data d = record_of_file(dir / "j.td");
  const std::string log = read_file(dir / "j.log");
  if (log.empty()) return d.total_entrys == 0 ? "" : "entries without a text log";
  if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0) return "last line unended";
  const std::string title = " Text log for j.td created ";
  const std::string stamps = std::string(field_text(d.create_date)) + " " +
                             std::string(field_text(d.create_time));
  bool title_ours = false;
  std::vector<long> numbers;
  for (const std::string &line : text_lines(log)) {
    std::string l = line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    long from = 0, to = 0;
    if (l.rfind(title, 0) == 0) {
      title_ours = l.substr(title.size()) == stamps;
      numbers.clear();
    } else if (l.size() > 14 && (l.substr(6, 6) == "login " || l.substr(6, 6) == "logout")) {
      numbers.push_back(std::stol(l.substr(0, 5)));
    } else if (std::sscanf(l.c_str(), "      Entries %ld to %ld:", &from, &to) == 2 ||
               (std::sscanf(l.c_str(), "      Entry %ld:", &from) == 1 && (to = from))) {
      for (long n = from; n <= to; ++n) numbers.push_back(n);
    }
  }
  if (!title_ours) return "no title block of the record's";
  for (std::size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] != long(i) + 1) return "entry numbers with a gap";
  if (long(numbers.size()) != d.total_entrys) {
    return "record " + std::to_string(d.total_entrys) + " entries, text log " +
           std::to_string(numbers.size());
  }
  return "";
}

struct Journal2 {
  std::string record, text_log;  // "": no such file
};

void put_files(const TempDir &dir, const Journal2 &j) {
  if (!j.record.empty()) write_file(dir / "j.td", j.record);
  if (!j.text_log.empty()) write_file(dir / "j.log", j.text_log);
}

struct Scenario {
  const char *name;
  std::vector<std::vector<std::string>> seed;  // runs that make the journal
  bool drop_record;                            // the journal's record removed after
  const char *command, *keys;
};

class KilledAnywhere : public ::testing::TestWithParam<Scenario> {};

// A run killed at each of its system calls, then one more booking: whatever the
// kill left, the booking mends the text log, and record and text log agree.
TEST_P(KilledAnywhere, TheNextBookingLeavesRecordAndTextLogAgreeing) {
  if (run_shell("strace -qq -o /dev/null true 2>&1; echo $?").out != "0\n")
    GTEST_SKIP() << "strace is missing or may not trace here";
  const Scenario &s = GetParam();
  TempDir seed;
  for (const auto &args : s.seed) ASSERT_EQ(run_tesseda_in(seed.path, args, "y").status, 0);
  if (s.drop_record) std::remove((seed / "j.td").c_str());
  const Journal2 before{read_file(seed / "j.td"), read_file(seed / "j.log")};
  TempDir traced;
  put_files(traced, before);
  const auto calls = system_calls_of(traced, s.command, s.keys);
  ASSERT_GT(calls.size(), 20u);
  // A create of a new journal continues an earlier journal's text log without a
  // title block of its own; its first booking writes it.
  EXPECT_EQ(disagreement(traced) == "", !s.drop_record) << disagreement(traced);
  std::map<std::string, int> found, mended;
  for (const auto &[name, nth] : calls) {
    SCOPED_TRACE(name + " #" + std::to_string(nth));
    TempDir dir;
    put_files(dir, before);
    run_faulted(dir, s.command, s.keys, name, nth, "signal=KILL");
    const std::string left = disagreement(dir);
    ++found[!file_exists(dir / "j.td") ? "no journal yet" : left.empty() ? "agreeing" : left];
    const bool open = file_exists(dir / "j.td") && record_of_file(dir / "j.td").last_entry != 0;
    run_tesseda_in(dir.path, {open ? "logout" : "login", "j", "eve"});
    const std::string after = disagreement(dir);
    EXPECT_EQ(after, "") << read_file(dir / "j.log");
    ++mended[!file_exists(dir / "j.td") ? "no journal yet" : after.empty() ? "agreeing" : after];
  }
  std::printf("%s: %zu kill points; found:", s.name, calls.size());
  for (const auto &[state, count] : found) std::printf(" %s %d;", state.c_str(), count);
  std::printf(" after the next booking:");
  for (const auto &[state, count] : mended) std::printf(" %s %d;", state.c_str(), count);
  std::printf("\n");
}

const std::vector<std::string> create_j = {"create", "j"}, login_ada = {"login", "j", "ada"},
                               logout_ada = {"logout", "j", "ada"};

INSTANTIATE_TEST_SUITE_P(
    KillPoints, KilledAnywhere,
    ::testing::Values(
        Scenario{"first login", {create_j}, false, "login j bob", ""},
        Scenario{"login", {create_j, login_ada, logout_ada}, false, "login j bob", ""},
        Scenario{"login with an estimate", {create_j, login_ada}, false, "login j bob", "1\r2\r"},
        Scenario{"logout", {create_j, login_ada}, false, "logout j bob", ""},
        Scenario{"create over a journal", {create_j, login_ada}, false, "create j", "y"},
        // A text log that an earlier journal of the name left behind.
        Scenario{"create of a new journal", {create_j, login_ada, logout_ada}, true, "create j", ""}),
    [](const ::testing::TestParamInfo<Scenario> &p) {
      std::string name;
      for (const char *c = p.param.name; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// Each call of a run interrupted once (EINTR): the call is made again and the
// run ends as it would have, the journal whole.
TEST(KillPoints, EveryInterruptedCallIsMadeAgain) {
  if (run_shell("strace -qq -o /dev/null true 2>&1; echo $?").out != "0\n")
    GTEST_SKIP() << "strace is missing or may not trace here";
  // The calls on the journal's files and folder; the terminal's and the clock's
  // are outside this table.
  const std::set<std::string> file_calls = {
      "openat", "newfstatat", "fstat", "statx", "lstat", "stat", "pread64", "pwrite64",
      "fsync", "flock", "ftruncate", "linkat", "renameat2", "unlink", "fchmod", "fchown",
      "access", "faccessat", "faccessat2", "readlink", "fcntl", "getdents64", "getrandom"};
  const Scenario runs[] = {
      {"login", {create_j}, false, "login j bob", ""},
      {"login with an estimate", {create_j, login_ada}, false, "login j bob", "1\r2\r"},
      {"logout", {create_j, login_ada}, false, "logout j bob", ""},
      {"create over a journal", {create_j, login_ada}, false, "create j", "y"},
      {"create of a new journal", {}, false, "create j", ""},
  };
  for (const Scenario &s : runs) {
    SCOPED_TRACE(s.name);
    TempDir seed;
    for (const auto &args : s.seed) ASSERT_EQ(run_tesseda_in(seed.path, args, "y").status, 0);
    const Journal2 before{read_file(seed / "j.td"), read_file(seed / "j.log")};
    TempDir traced;
    put_files(traced, before);
    // The program's loader is outside this table too.
    const auto calls = system_calls_of(traced, s.command, s.keys, true);
    const Journal2 whole{read_file(traced / "j.td"), read_file(traced / "j.log")};
    int tried = 0;
    for (const auto &[name, nth] : calls) {
      if (file_calls.count(name) == 0) continue;
      SCOPED_TRACE(name + " #" + std::to_string(nth));
      ++tried;
      TempDir dir;
      put_files(dir, before);
      const ShellResult r = run_shell(
          "cd " + shell_quoted(dir.path) + " && printf " + shell_quoted(s.keys) + " | " + strace +
          " -o /dev/null -e trace=" + name + " -e inject=" + name + ":error=EINTR:when=" +
          std::to_string(nth) + " " + bin + " " + s.command + " >/dev/null 2>err; echo $?");
      EXPECT_EQ(r.out, "0\n") << read_file(dir / "err");
      EXPECT_EQ(disagreement(dir), "");
      EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, record_of_file(traced / "j.td").total_entrys);
      EXPECT_EQ(text_lines(read_file(dir / "j.log")).size(), text_lines(whole.text_log).size());
    }
    std::printf("%s: %d calls interrupted\n", s.name, tried);
  }
}

}  // namespace
