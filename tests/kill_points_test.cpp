// A login and a logout killed (SIGKILL) at each of their system calls in turn,
// by strace's fault injection: afterwards the record's checksum holds, and the
// record and the text log agree, or differ only by the one booking that was
// killed (the record rewritten, its lines not yet appended). Never a torn line.
#include <gtest/gtest.h>

#include <cstdio>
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
// calls of its name: the places where a kill is tried.
std::vector<std::pair<std::string, int>> system_calls_of(const TempDir &dir,
                                                         const std::string &command,
                                                         const std::string &input = "") {
  run_shell("cd " + shell_quoted(dir.path) + " && printf " + shell_quoted(input) +
            " | " + strace + " -o trace " + bin + " " + command + " >/dev/null 2>&1");
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  const std::string trace = read_file(dir / "trace");
  bool journal_seen = !sanitized;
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
      run_shell("cd " + shell_quoted(dir.path) + " && (printf " + shell_quoted(c.keys) + " | " +
                strace + " -o /dev/null -e trace=" + name + " -e inject=" + name +
                ":signal=KILL:when=" + std::to_string(nth) + " " + bin + " " + c.command +
                " >/dev/null 2>&1) 2>/dev/null");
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
