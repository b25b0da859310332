// A login and a logout killed (SIGKILL) at each of their system calls in turn,
// by strace's fault injection: afterwards the record's checksum holds, and the
// record and the text log agree, or differ only by the one booking that was
// killed (the record rewritten, its lines not yet appended). Never a torn line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

// The program as a word of a shell command line.
const std::string bin = shell_quoted(TESSEDA_BIN);
const std::string strace = strace_words;

// The sanitizers' start-up makes hundreds of calls before the program looks at a
// journal; under them the kills begin at the first call that names a journal file.
#ifdef TESSEDA_ASAN_RUNTIME
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

int entry_lines(const std::string &log) {
  const std::vector<std::string> lines = log_lines(log);
  return int(std::count_if(lines.begin(), lines.end(), is_entry_line));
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
  SKIP_WHEN(strace_missing());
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
  SKIP_WHEN(strace_missing());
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

// The journal's folder as files and their bytes; a temporary file that a killed
// create left is named by what it is, not by its random name.
using Folder = std::map<std::string, std::string>;

Folder folder_of(const TempDir &dir) {
  Folder f;
  for (const std::string &name : names_in(dir.path))
    if (name != "trace") f[name] = read_file(dir / name);
  return f;
}

void put_folder(const TempDir &dir, const Folder &f) {
  for (const auto &[name, bytes] : f) write_file(dir / name, bytes);
}

std::string key_of(const Folder &f) {
  std::string key;
  for (const auto &[name, bytes] : f)
    key += (name.rfind(".tesseda-", 0) == 0 ? ".tesseda-temporary" : name) + '\0' +
           std::to_string(bytes.size()) + '\0' + bytes;
  return key;
}

// A text log's line as the history reads it.
struct Item {
  enum { title, entry } kind;
  long number = 0;
};

std::vector<Item> items_of(const std::string &log) {
  std::vector<Item> items;
  for (const std::string &line : text_lines(log)) {
    std::string l = line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (is_title_line(l)) items.push_back({Item::title, 0});
    for (long n : entry_numbers_of_line(l)) items.push_back({Item::entry, n});
  }
  return items;
}

// What a scenario's journal began with, so that what came after can be told.
struct Seed {
  std::string text_log;
  bool older_history = false;  // an earlier journal's entries stand before the new one's
  int titles_allowed = 0;      // title blocks the scenario's runs may add to it
};

// The entries of the journal in place from position p of the text log to its
// end: numbered on without a gap and up to the record's count, except where
// the text log held a title block alone or nothing: a booking stopped after its
// record was written then lacks its lines (no line to number on from), so the
// first entry after a title block, or at the journal's start, may come later.
// Gives the labels of what it found, or "" when the entries do not follow on.
std::string run_from(const std::vector<Item> &items, std::size_t p, long counted) {
  long last = 0;
  bool lost = false, stray = false, after_title = true;  // a start is as after a title
  for (std::size_t i = p; i < items.size(); ++i) {
    if (items[i].kind == Item::title) {
      if (last > 0) stray = true;
      after_title = true;
      continue;
    }
    const long n = items[i].number;
    if (n != last + 1 && !(after_title && n > last)) return "";
    lost = lost || n != last + 1;
    last = n;
    after_title = false;
  }
  if (last != counted) return "";
  std::string label = "agreeing";
  if (stray) label += ", numbered on after a stray title block";
  if (lost)
    label += ", lines of a booking stopped after a title block alone or at the journal's start "
             "missing";
  return label;
}

// How the journal's two files stand after a run, as the text log and the record
// tell it: "agreeing" (with what the history holds that a stopped run left),
// "the record one booking ahead of its lines" (which the next booking mends or,
// after a title block alone, leaves out), "a torn last line" (a write cut short
// and not yet taken back, which the next booking ends), "no journal yet", or a
// fault.
std::string state_of(const TempDir &dir, const Seed &seed) {
  if (!file_exists(dir / "j.td")) return "no journal yet";
  if (!checksum_holds(read_file(dir / "j.td"))) return "fault: record corrupt";
  const Data d = record_of_file(dir / "j.td");
  const std::string log = read_file(dir / "j.log");
  if (log.compare(0, seed.text_log.size(), seed.text_log) != 0)
    return "fault: the history before the runs changed";
  if (!log.empty() && log.compare(log.size() - 2, 2, "\r\n") != 0)
    return "a torn last line";
  const std::vector<Item> items = items_of(log);
  const std::size_t seed_items = items_of(seed.text_log).size();
  int titles_added = 0;
  for (std::size_t i = seed_items; i < items.size(); ++i)
    titles_added += items[i].kind == Item::title;
  if (titles_added > seed.titles_allowed) return "fault: a title block too many";
  // Where the journal in place may begin: after a title block, or after the
  // earlier journal's history; no entry after the seed lies before it.
  std::vector<std::size_t> starts;
  if (seed.older_history) starts.push_back(seed_items);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == Item::title) starts.push_back(i + 1);
  const bool no_entries = std::none_of(items.begin(), items.end(),
                                       [](const Item &i) { return i.kind == Item::entry; });
  if (no_entries && d.total_entrys == 0) return "agreeing";
  const auto new_entry_before = [&](std::size_t p) {
    for (std::size_t i = seed_items; i < p && i < items.size(); ++i)
      if (items[i].kind == Item::entry) return true;
    return false;
  };
  for (const long ahead : {0L, 1L, 2L}) {
    for (const std::size_t p : starts) {
      if (new_entry_before(p)) continue;
      const std::string label = run_from(items, p, d.total_entrys - ahead);
      if (!label.empty()) return ahead == 0 ? label : "the record one booking ahead of its lines";
    }
  }
  if (no_entries || items.back().kind == Item::title)
    return d.total_entrys <= 2 ? "the record one booking ahead of its lines"
                               : "fault: entries without lines";
  return "fault: record " + std::to_string(d.total_entrys) + " entries, text log ends at " +
         std::to_string(items.back().number);
}

struct Scenario {
  const char *name;
  std::vector<std::vector<std::string>> seed;  // runs that make the journal
  bool drop_record;                            // the journal's record removed after
  const char *command, *keys;
  int titles_allowed;  // title blocks the runs may add
};

// The booking that follows a run: a logout where a period is open, else a login.
std::string next_booking(const TempDir &dir) {
  const bool open = file_exists(dir / "j.td") && record_of_file(dir / "j.td").last_entry != 0;
  return open ? "logout j eve" : "login j eve";
}

// Where kills are tried: every call, or (in the test command, for its time) the
// calls on the journal's files and folder, where what a kill leaves changes.
std::vector<std::pair<std::string, int>> kill_points(std::vector<std::pair<std::string, int>> calls,
                                                     bool every_call) {
  static const std::set<std::string> file_calls = {
      "openat", "pread64", "pwrite64", "write", "fsync", "flock", "ftruncate", "linkat",
      "renameat2", "unlink", "fchmod", "fchown", "close"};
  if (!every_call)
    std::erase_if(calls, [](const auto &c) { return file_calls.count(c.first) == 0; });
  return calls;
}

bool whole_table() {
  const char *v = std::getenv("TESSEDA_KILL_TABLE");
  return v != nullptr && std::string(v) == "full";
}

using Counts = std::map<std::string, long>;

void print_counts(const char *step, const Counts &counts) {
  std::printf("  %s:", step);
  for (const auto &[state, count] : counts) std::printf(" %s %ld;", state.c_str(), count);
  std::printf("\n");
}

// The kills of the second step and the third booking, for one state that the
// first kill left (reached by `weight` first kills): the next booking killed at
// each of its calls in turn (and once not at all), then one more booking.
struct SecondStep {
  Folder state;
  long weight = 0;
  std::vector<std::pair<std::string, int>> calls;  // of the next booking, from a trace
  std::string command;
};

class KilledTwice : public ::testing::TestWithParam<Scenario> {};

// A run killed at each of its system calls, the next booking killed at each of
// its calls, then a third booking: the two files agree, entries numbered on
// without a gap from the title block of the journal in place (the first
// booking after a title block may lack its lines), or, after a create stopped
// before its record took the old one's place, the old journal numbered on
// after the stray title block. No number is used twice, and no run adds a
// title block that the scenario does not write. States that the same kills
// leave alike are booked on once, as often as they were reached.
TEST_P(KilledTwice, TheThirdBookingFindsRecordAndTextLogAgreeing) {
  SKIP_WHEN(strace_missing());
  const Scenario &sc = GetParam();
  const bool every_call = whole_table();
  TempDir seed_dir;
  for (const auto &args : sc.seed) ASSERT_EQ(run_tesseda_in(seed_dir.path, args, "y").status, 0);
  if (sc.drop_record) std::remove((seed_dir / "j.td").c_str());
  const Folder before = folder_of(seed_dir);
  const Seed seed{read_file(seed_dir / "j.log"), sc.drop_record, sc.titles_allowed};
  TempDir traced;
  put_folder(traced, before);
  const auto first_calls = system_calls_of(traced, sc.command, sc.keys);
  ASSERT_GT(first_calls.size(), 20u);

  // The first step: a kill at every call. States left alike are kept once; in
  // the test command, one of each kind found.
  Counts found1;
  std::map<std::string, SecondStep> second;
  std::set<std::string> kinds_kept;
  for (const auto &[name, nth] : first_calls) {
    TempDir dir;
    put_folder(dir, before);
    run_faulted(dir, sc.command, sc.keys, name, nth, "signal=KILL");
    const std::string state = state_of(dir, seed);
    ++found1[state];
    EXPECT_EQ(state.rfind("fault", 0), std::string::npos) << name << " #" << nth << ": " << state;
    const Folder left = folder_of(dir);
    const std::string key = every_call ? key_of(left) : state;
    SecondStep &step = second[key];
    if (step.weight++ > 0) continue;
    step.state = left;
    step.command = next_booking(dir);
    TempDir trace_dir;
    put_folder(trace_dir, left);
    step.calls = kill_points(system_calls_of(trace_dir, step.command), every_call);
    step.calls.emplace_back("", 0);  // and once not killed at all
  }

  // The second step and the third booking.
  Counts found2, found3;
  long second_kills = 0, runs = 0;
  for (const auto &[key, step] : second) {
    for (const auto &[name, nth] : step.calls) {
      SCOPED_TRACE("next booking " + step.command + (name.empty() ? "" : ", killed at " + name +
                   " #" + std::to_string(nth)));
      TempDir dir;
      put_folder(dir, step.state);
      if (name.empty())
        run_shell("cd " + shell_quoted(dir.path) + " && " + bin + " " + step.command +
                  " </dev/null >/dev/null 2>&1");
      else
        run_faulted(dir, step.command, "", name, nth, "signal=KILL");
      found2[state_of(dir, seed)] += step.weight;
      const std::string third = next_booking(dir);
      run_shell("cd " + shell_quoted(dir.path) + " && " + bin + " " + third +
                " </dev/null >/dev/null 2>&1");
      const std::string state = state_of(dir, seed);
      found3[state] += step.weight;
      EXPECT_TRUE(state.rfind("agreeing", 0) == 0 || state == "no journal yet")
          << state << "\n" << read_file(dir / "j.log");
      if (!name.empty()) second_kills += step.weight;
      ++runs;
    }
  }
  std::printf("%s: %zu first kills, %ld second kills at %s (%ld runs of distinct states)\n",
              sc.name, first_calls.size(), second_kills,
              every_call ? "every call" : "the file calls of one state of each kind", runs);
  print_counts("after the first kill", found1);
  print_counts("after the second booking", found2);
  print_counts("after the third booking", found3);
}

const std::vector<std::string> create_j = {"create", "j"}, login_ada = {"login", "j", "ada"},
                               logout_ada = {"logout", "j", "ada"};

INSTANTIATE_TEST_SUITE_P(
    KillPoints, KilledTwice,
    ::testing::Values(
        Scenario{"first login", {create_j}, false, "login j bob", "", 1},
        Scenario{"login", {create_j, login_ada, logout_ada}, false, "login j bob", "", 0},
        Scenario{"login with an estimate", {create_j, login_ada}, false, "login j bob", "1\r2\r", 0},
        Scenario{"logout", {create_j, login_ada}, false, "logout j bob", "", 0},
        Scenario{"create over a journal", {create_j, login_ada}, false, "create j", "y", 1},
        // A text log that an earlier journal of the name left behind.
        Scenario{"create of a new journal", {create_j, login_ada, logout_ada}, true, "create j", "", 0}),
    [](const ::testing::TestParamInfo<Scenario> &p) {
      std::string name;
      for (const char *c = p.param.name; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// Each call of a run interrupted once (EINTR): the call is made again and the
// run ends as it would have, the journal whole.
TEST(KillPoints, EveryInterruptedCallIsMadeAgain) {
  SKIP_WHEN(strace_missing());
  // The calls on the journal's files and folder; the terminal's and the clock's
  // are outside this table.
  const std::set<std::string> file_calls = {
      "openat", "newfstatat", "fstat", "statx", "lstat", "stat", "pread64", "pwrite64",
      "write", "fsync", "flock", "ftruncate", "linkat", "renameat2", "unlink", "fchmod",
      "fchown", "access", "faccessat", "faccessat2", "readlink", "fcntl", "getdents64",
      "getrandom", "close"};
  const Scenario runs[] = {
      {"login", {create_j}, false, "login j bob", "", 1},
      {"login with an estimate", {create_j, login_ada}, false, "login j bob", "1\r2\r", 0},
      {"logout", {create_j, login_ada}, false, "logout j bob", "", 0},
      {"create over a journal", {create_j, login_ada}, false, "create j", "y", 1},
      {"create of a new journal", {}, false, "create j", "", 0},
  };
  for (const Scenario &s : runs) {
    SCOPED_TRACE(s.name);
    TempDir seed_dir;
    for (const auto &args : s.seed) ASSERT_EQ(run_tesseda_in(seed_dir.path, args, "y").status, 0);
    const Folder before = folder_of(seed_dir);
    const Seed seed{read_file(seed_dir / "j.log"), false, s.titles_allowed};
    TempDir traced;
    put_folder(traced, before);
    // The program's loader is outside this table too.
    const auto calls = system_calls_of(traced, s.command, s.keys, true);
    const std::string whole_log = read_file(traced / "j.log");
    int tried = 0;
    for (const auto &[name, nth] : calls) {
      if (file_calls.count(name) == 0) continue;
      SCOPED_TRACE(name + " #" + std::to_string(nth));
      ++tried;
      TempDir dir;
      put_folder(dir, before);
      const ShellResult r = run_shell(
          "cd " + shell_quoted(dir.path) + " && printf " + shell_quoted(s.keys) + " | " + strace +
          " -o /dev/null -e trace=" + name + " -e inject=" + name + ":error=EINTR:when=" +
          std::to_string(nth) + " " + bin + " " + s.command + " >/dev/null 2>err; echo $?");
      EXPECT_EQ(r.out, "0\n") << read_file(dir / "err");
      EXPECT_EQ(state_of(dir, seed), "agreeing");
      EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, record_of_file(traced / "j.td").total_entrys);
      EXPECT_EQ(text_lines(read_file(dir / "j.log")).size(), text_lines(whole_log).size());
      std::set<std::string> names = names_in(traced.path);
      names.erase("trace");
      names.insert("err");
      EXPECT_EQ(names_in(dir.path), names) << "no temporary file is left";
    }
    std::printf("%s: %d calls interrupted\n", s.name, tried);
  }
}

// A booking whose append the file size limit cuts short (the text log's end 4
// bytes below a limit of 1 KiB), so that it is undone, killed at each call that
// follows the short write: at every call of the undo and after. Whatever the
// kill left, the next booking (without the limit) leaves the two files
// agreeing, each number used once.
TEST(KillPoints, AnUndoKilledAnywhereLeavesWhatTheNextBookingMends) {
  SKIP_WHEN(strace_missing());
  const Scenario runs[] = {
      {"login", {create_j, login_ada, logout_ada}, false, "login j bob", "", 0},
      {"login with an estimate", {create_j, login_ada}, false, "login j bob", "1\r2\r", 0},
      {"logout", {create_j, login_ada}, false, "logout j bob", "", 0},
  };
  // The limit is the program's, not strace's, whose trace is longer.
  const auto limited = [](const Scenario &sc) {
    return "sh -c " + shell_quoted("ulimit -f 2; exec " + bin + " " + sc.command);
  };
  for (const Scenario &s : runs) {
    SCOPED_TRACE(s.name);
    TempDir seed_dir;
    for (const auto &args : s.seed) ASSERT_EQ(run_tesseda_in(seed_dir.path, args, "y").status, 0);
    const std::string history = read_file(seed_dir / "j.log");
    write_file(seed_dir / "j.log",
               history + std::string(1024 - 4 - history.size() - 2, '-') + "\r\n");
    const Folder before = folder_of(seed_dir);
    const Seed seed{read_file(seed_dir / "j.log"), false, 0};
    TempDir traced;
    put_folder(traced, before);
    run_shell("cd " + shell_quoted(traced.path) + " && printf " + shell_quoted(s.keys) + " | " +
              strace + " -y -o trace " + limited(s) + " >/dev/null 2>&1");
    // The calls after the text log's first write, which the limit cut short.
    std::vector<std::pair<std::string, int>> after_short_write;
    std::map<std::string, int> seen;
    bool cut = false;
    for (const std::string &line : text_lines(read_file(traced / "trace"))) {
      const std::size_t paren = line.find('(');
      if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
        continue;
      const std::string name = line.substr(0, paren);
      ++seen[name];
      if (cut) after_short_write.emplace_back(name, seen[name]);
      cut = cut || (name == "write" && line.find("j.log>") != std::string::npos);
    }
    ASSERT_TRUE(cut);
    ASSERT_GT(after_short_write.size(), 5u);
    Counts found, mended;
    for (const auto &[name, nth] : after_short_write) {
      SCOPED_TRACE(name + " #" + std::to_string(nth));
      TempDir dir;
      put_folder(dir, before);
      run_shell("cd " + shell_quoted(dir.path) + " && (printf " + shell_quoted(s.keys) + " | " +
                strace + " -o /dev/null -e trace=" + name + " -e inject=" + name +
                ":signal=KILL:when=" + std::to_string(nth) + " " + limited(s) +
                " >/dev/null 2>&1) 2>/dev/null");
      const std::string left = state_of(dir, seed);
      ++found[left];
      EXPECT_EQ(left.rfind("fault", 0), std::string::npos) << left;
      run_shell("cd " + shell_quoted(dir.path) + " && " + bin + " " + next_booking(dir) +
                " </dev/null >/dev/null 2>&1");
      const std::string state = state_of(dir, seed);
      ++mended[state];
      EXPECT_EQ(state, "agreeing") << read_file(dir / "j.log");
    }
    std::printf("%s, undone: %zu kill points after the short write\n", s.name,
                after_short_write.size());
    print_counts("after the kill", found);
    print_counts("after the next booking", mended);
  }
}

}  // namespace
