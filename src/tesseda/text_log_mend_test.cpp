// The text log's end as the next booking finds it: what one stopped run of this
// program left (a cut line, the lines of the record's last booking) is mended;
// every state that users make on purpose (a text log moved away, emptied,
// trimmed, kept from an earlier journal, hand-edited) gets exactly the lines of
// the booking and the title block of a text log begun again, nothing more.
// Each case breaks a journal's text log, books once more, and compares with the
// same history booked without the break. What was there is never rewritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/in_dir.h"
#include "support/in_process.h"
#include "support/journal_record.h"
#include "support/recording_disk.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

constexpr std::time_t t0 = 825675630;  // 1996-03-01 10:20:30 UTC
constexpr std::time_t step_secs = 600;

struct Step {
  std::vector<std::string> args;
  std::string keys;
};

// The steps booked ten minutes apart from the instant; the clock stands still
// during each.
void book(const std::vector<Step> &steps, std::time_t from) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    clock_set(from + std::time_t(i) * step_secs);
    ASSERT_EQ(run_in_process(steps[i].args, steps[i].keys), 0) << steps[i].args[0];
  }
}

// A journal made at t0 whose record already counts that many entries (one far
// into its history), then the steps, the first ten minutes after t0.
void book_journal(int counted, const std::vector<Step> &steps) {
  clock_set(t0);
  ASSERT_EQ(run_in_process({"create", "j"}), 0);
  if (counted > 0) {
    Data d = record_of_file("j.td");
    d.total_entrys = std::uint16_t(counted);
    write_file("j.td", record_image(d));
  }
  book(steps, t0 + step_secs);
}

// The text log up to the line that holds the text.
std::string cut_from(const std::string &log, const std::string &text) {
  const std::size_t at = log.find(text);
  return at == std::string::npos ? log : log.substr(0, log.rfind('\n', at) + 1);
}

// The text from the first "from" up to the first "to" after it put in place by another.
std::string replaced(const std::string &log, const std::string &from, const std::string &to,
                     const std::string &by) {
  const std::size_t a = log.find(from), b = log.find(to, a);
  return a == std::string::npos || b == std::string::npos ? log
                                                          : log.substr(0, a) + by + log.substr(b);
}

int count_of(const std::string &text, const std::string &part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const Step login_ada{{"login", "j", "ada"}, ""};
const Step login_bob_estimate{{"login", "j", "bob"}, "1\r30\r"};
const Step logout_eve{{"logout", "j", "eve"}, ""};
const Step login_eve{{"login", "j", "eve"}, ""};

const std::string title_block_of_t0 =
    "\r\n Tesseda journal of project time and size\r\n"
    " Text log for j.td created 03/01/96 10:20:30\r\n\r\n";

struct Case {
  const char *name;
  std::vector<Step> history;  // after the create
  // The text log as the stopped run, the user or a hostile file left it.
  std::function<std::string(const std::string &)> broken;
  Step next;
  // The text log after the next booking, from what the same history booked
  // without the break appended with it, and the text log as broken.
  std::function<std::string(const std::string &whole, const std::string &appended,
                            const std::string &broken)>
      expected;
  int counted = 0;  // the entries the record counts at its create
};

// The text log after the next booking, and its expected content.
std::pair<std::string, std::string> booked_after_break(const Case &c) {
  std::string whole, history_log;
  {
    TempDir dir;
    InDir in(dir.path);
    book_journal(c.counted, c.history);
    history_log = read_file("j.log");
    book({c.next}, t0 + std::time_t(c.history.size() + 1) * step_secs);
    whole = read_file("j.log");
  }
  TempDir dir;
  InDir in(dir.path);
  book_journal(c.counted, c.history);
  const std::string broken = c.broken(read_file("j.log"));
  std::remove("j.log");
  if (broken != "<none>") write_file("j.log", broken);
  book({c.next}, t0 + std::time_t(c.history.size() + 1) * step_secs);
  const std::string appended = whole.substr(history_log.size());
  return {read_file("j.log"), c.expected(whole, appended, broken == "<none>" ? "" : broken)};
}

std::string as_booked(const std::string &whole, const std::string &, const std::string &) {
  return whole;
}

TEST(TextLogMend, TheNextBookingMendsWhatAStoppedRunLeft) {
  const Case cases[] = {
      {"the last line without its CR LF", {login_ada},
       [](const std::string &log) { return log.substr(0, log.size() - 2); }, logout_eve,
       as_booked},
      {"the last line without its LF", {login_ada},
       [](const std::string &log) { return log.substr(0, log.size() - 1); }, logout_eve,
       as_booked},
      // The record was rewritten, the login line not yet appended: it is rebuilt
      // from the record byte for byte.
      {"a login's line missing", {login_ada, logout_eve, login_eve},
       [](const std::string &log) { return cut_from(log, "    3 login"); }, logout_eve,
       as_booked},
      {"a logout's lines missing", {login_ada, logout_eve},
       [](const std::string &log) { return cut_from(log, "    2 logout"); }, login_eve,
       as_booked},
      // The estimated entry printed a size that the record no longer holds: one
      // line names it; the login after it is rebuilt.
      {"a login's lines with its estimate missing", {login_ada, login_bob_estimate},
       [](const std::string &log) { return cut_from(log, "    2 logout"); }, logout_eve,
       [](const std::string &whole, const std::string &, const std::string &) {
         return replaced(whole, "    2 logout", "    3 login",
                         "      Entry 2: its line was lost when a run was stopped\r\n");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto [log, expected] = booked_after_break(c);
    EXPECT_EQ(log, expected);
  }
}

// The states that users make on purpose, each booked into once: the booking's
// own lines and, where the text log is begun again, one title block with the
// record's creation stamps. No note, no rebuilt line, no other title block.
TEST(TextLogMend, WhatUsersMakeOnPurposeGetsTheBookingsLinesAndNothingMore) {
  const auto with_title = [](const std::string &, const std::string &appended,
                             const std::string &broken) {
    return broken + title_block_of_t0 + appended;
  };
  const auto appended_to = [](const std::string &, const std::string &appended,
                              const std::string &broken) { return broken + appended; };
  const std::vector<Step> four = {login_ada, logout_eve, login_ada, logout_eve};
  const std::vector<Step> five = {login_ada, logout_eve, login_ada, logout_eve, login_ada};
  const Case cases[] = {
      {"moved away (mv j.log old.log)", four, [](const std::string &) { return "<none>"; },
       login_eve, with_title},
      {"deleted during an open period", five, [](const std::string &) { return "<none>"; },
       logout_eve, with_title},
      {"emptied", four, [](const std::string &) { return ""; }, login_eve, with_title},
      {"trimmed at its head", four,
       [](const std::string &log) { return log.substr(log.find("    3 login")); }, login_eve,
       appended_to},
      {"lines cut in the middle", four,
       [](const std::string &log) {
         return log.substr(0, log.find("    2 logout")) + log.substr(log.find("    4 logout"));
       },
       login_eve, appended_to},
      {"the lines of two bookings removed at its end", four,
       [](const std::string &log) { return cut_from(log, "    3 login"); }, login_eve,
       appended_to},
      // Two entries past the text log after a logout and a login, not an
      // estimated entry and its login.
      {"a logout's and a login's lines removed at its end", five,
       [](const std::string &log) { return cut_from(log, "    4 logout"); }, logout_eve,
       appended_to},
      {"an earlier journal's history, numbered past the record", four,
       [](const std::string &) {
         return "\r\n Tesseda journal of project time and size\r\n"
                " Text log for j.td created 01/01/95 09:00:00\r\n\r\n"
                "    7 logout  zed                            09:00:00   01/02/95   0\r\n"
                "      Time this entry 00:00:00  Source files size change 0 bytes\r\n\r\n";
       },
       login_eve, appended_to},
      {"other text", four, [](const std::string &) { return "notes of the team\r\n\r\n"; },
       login_eve, appended_to},
      {"a title block alone", four, [](const std::string &) { return title_block_of_t0; },
       login_eve, appended_to},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto [log, expected] = booked_after_break(c);
    EXPECT_EQ(log, expected);
  }
}

// A text log that an earlier journal of the name left, when create makes a new
// journal: it is continued without a title block, and the new journal's entries
// follow the old one's from 1, whatever numbers the old one reached.
TEST(TextLogMend, ATextLogPresentWhenCreateMakesANewJournalIsContinuedAsItIs) {
  for (const int old_entries : {1, 2, 5}) {
    SCOPED_TRACE(std::to_string(old_entries) + " entries before");
    TempDir dir;
    InDir in(dir.path);
    std::vector<Step> old_history;
    for (int i = 0; i < old_entries; ++i) old_history.push_back(i % 2 == 0 ? login_ada : logout_eve);
    book_journal(0, old_history);
    std::remove("j.td");
    const std::string old_log = read_file("j.log");
    clock_set(t0 + 50 * step_secs);
    ASSERT_EQ(run_in_process({"create", "j"}), 0);
    EXPECT_EQ(read_file("j.log"), old_log);
    book({login_eve, logout_eve}, t0 + 51 * step_secs);
    const std::string added = read_file("j.log").substr(old_log.size());
    EXPECT_EQ(added.find("    1 login   eve"), 0u) << added;
    EXPECT_EQ(count_of(added, "    2 logout  eve"), 1) << added;
    EXPECT_EQ(count_of(added, "Text log for"), 0) << added;
    EXPECT_EQ(count_of(added, "lost"), 0) << added;
  }
}

// A create whose new journal could not take the old one's place, after its
// title block was appended: the old journal stays, under a title block that no
// record carries, and its next booking numbers on after it, with no mend and no
// title block of its own. Made anew in the same second as the old one too.
TEST(TextLogMend, AFailedCreateLeavesItsTitleBlockAndTheOldJournalNumbersOn) {
  for (const bool same_second : {false, true}) {
    SCOPED_TRACE(same_second ? "in the same second" : "later");
    TempDir dir;
    InDir in(dir.path);
    book_journal(0, {login_ada, logout_eve});
    const std::string old_record = read_file("j.td"), old_log = read_file("j.log");
    RecordingDisk replace_fails;
    replace_fails.fail_calls = {{"replace j.td", EIO}};
    clock_set(same_second ? t0 : t0 + 10 * step_secs);
    use_test_disk(&replace_fails);
    const int status = run_in_process({"create", "j"}, "y");
    use_test_disk(nullptr);
    ASSERT_EQ(status, 9);
    EXPECT_EQ(read_file("j.td"), old_record);
    const std::string stray = read_file("j.log").substr(old_log.size());
    EXPECT_EQ(stray.find("\r\n Tesseda journal of project time and size\r\n Text log for j.td"), 0u)
        << stray;
    book({login_eve}, t0 + 11 * step_secs);
    EXPECT_EQ(read_file("j.log").substr(old_log.size() + stray.size()),
              "    3 login   eve" + std::string(25, ' ') + "   12:10:30   03/01/96   0\r\n");
    EXPECT_EQ(record_of_file("j.td").total_entrys, 3);
  }
}

// A create over a journal whose last booking lost its lines (stopped after its
// record was rewritten): the old history is mended from the old record before
// the new journal's title block, so it ends without a silent gap.
TEST(TextLogMend, ACreateOverAJournalMendsItsHistoryBeforeItsTitleBlock) {
  TempDir dir;
  InDir in(dir.path);
  book_journal(0, {login_ada, logout_eve, login_eve});
  const std::string whole = read_file("j.log");
  write_file("j.log", cut_from(whole, "    3 login"));
  clock_set(t0 + 10 * step_secs);
  ASSERT_EQ(run_in_process({"create", "j"}, "y"), 0);
  EXPECT_EQ(read_file("j.log"), whole +
                                    "\r\n Tesseda journal of project time and size\r\n"
                                    " Text log for j.td created 03/01/96 12:00:30\r\n\r\n");
}

// Entry numbers of every width, up to the largest the record counts: the line
// that a stopped logout left out is rebuilt after the text log's last entry,
// and the next login follows it, as if nothing had stopped.
TEST(TextLogMend, EntryNumbersOfEveryWidthAreReadAndRebuilt) {
  for (const int last : {1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65534}) {
    SCOPED_TRACE("the text log's last entry " + std::to_string(last));
    const Case c{"", {login_ada, logout_eve},
                 [](const std::string &log) { return cut_from(log, " logout  eve"); }, login_eve,
                 as_booked, last - 1};
    const auto [log, expected] = booked_after_break(c);
    EXPECT_EQ(log, expected);
    EXPECT_NE(log.find(" " + std::to_string(last + 1) + " logout  eve"), std::string::npos) << log;
  }
}

// A journal created again and again, each time over the last, with bookings
// between and a stopped booking before one of the creates: one title block for
// the text log's beginning and one for each create over a journal, none from
// the mend.
TEST(TextLogMend, TheTitleBlocksOfAJournalCreatedAgainAreOnePerCreate) {
  for (const std::time_t apart : {std::time_t(0), step_secs}) {
    SCOPED_TRACE(apart == 0 ? "all in one second" : "ten minutes apart");
    TempDir dir;
    InDir in(dir.path);
    std::time_t at = t0;
    const auto run_at = [&](std::vector<std::string> args, const std::string &keys = "") {
      clock_set(at);
      at += apart;
      return run_in_process(std::move(args), keys);
    };
    ASSERT_EQ(run_at({"create", "j"}), 0);
    int creates_over = 0;
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(run_at({"login", "j", "ada"}), 0);
      ASSERT_EQ(run_at({"logout", "j", "eve"}), 0);
      ASSERT_EQ(run_at({"login", "j", "ada"}), 0);
      if (round == 1) {
        const std::string log = read_file("j.log");
        write_file("j.log", log.substr(0, log.rfind("    3 login")));
      }
      ASSERT_EQ(run_at({"create", "j"}, "y"), 0);
      ++creates_over;
    }
    ASSERT_EQ(run_at({"login", "j", "ada"}), 0);
    const std::string log = read_file("j.log");
    // The first login began the text log with the first one.
    EXPECT_EQ(count_of(log, " Text log for j.td created "), 1 + creates_over) << log;
    EXPECT_EQ(count_of(log, "\r\n Tesseda journal of project time and size\r\n"), 1 + creates_over);
    EXPECT_EQ(count_of(log, "    3 login   ada"), 3) << "the stopped login's line rebuilt";
    EXPECT_EQ(count_of(log, "lost"), 0) << log;
    EXPECT_EQ(log.compare(log.size() - 2, 2, "\r\n"), 0);
    EXPECT_NE(log.find("\r\n\r\n    1 login   ada", log.rfind(" Text log for")), std::string::npos);
  }
}

// Text logs of any size and content: the mend reads a bounded tail, adds only
// what one stopped run explains, never guesses a number it cannot read, never
// rewrites what is there, and the booking is made whatever it finds.
TEST(TextLogMend, AnyTextLogIsAppendedToAndNeverRewritten) {
  const std::string binary("\x00\x01\xff\xfe\x1a\x1b[2J\x80", 10);
  const std::string title = title_block_of_t0.substr(0, title_block_of_t0.size() - 4);
  const std::string logout = "    2 logout  eve";
  const struct {
    const char *name;
    std::string content;
    std::string added_starts;  // what the booking's append begins with
  } cases[] = {
      // Far longer than the tail that is read: only the cut line is ended.
      {"a last line of 1 MB", std::string(1 << 20, 'x'), "\r\n" + logout},
      // Found beyond the first look at the end: a title block, no entry after
      // it, is no line to number on from.
      {"a title block, then a cut line of 2 KB", title + "\r\n\r\n" + std::string(2048, 'y'),
       "\r\n" + logout},
      {"binary bytes, no CR LF at all", binary, "\r\n" + logout},
      {"a title block with foreign stamps",
       "\r\n Tesseda journal of project time and size\r\n Text log for j.td created 01/01/80 "
       "00:00:00\r\n\r\n    1 login   ada                            10:20:30   03/01/96   0\r\n",
       logout},
      // An entry line whose number does not parse: no number is guessed.
      {"an entry number that does not parse",
       title + "\r\n\r\n   1x login   ada                            10:20:30   03/01/96   0\r\n",
       logout},
      {"an entry number past 65535", title + "\r\n\r\n 99999 login   ada\r\n", logout},
      {"an entry line cut after its number", title + "\r\n\r\n    1 lo", "\r\n" + logout},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InDir in(dir.path);
    book_journal(0, {login_ada});
    write_file("j.log", c.content);
    clock_set(t0 + 2 * step_secs);
    ASSERT_EQ(run_in_process({"logout", "j", "eve"}), 0);
    const std::string log = read_file("j.log");
    ASSERT_GE(log.size(), c.content.size());
    EXPECT_EQ(log.compare(0, c.content.size(), c.content), 0) << "what was there stays";
    const std::string added = log.substr(c.content.size());
    EXPECT_EQ(added.find(c.added_starts), 0u) << added.substr(0, 300);
    EXPECT_EQ(count_of(added, "\r\n"), (c.added_starts[0] == '\r' ? 1 : 0) + 3) << added;
    EXPECT_EQ(record_of_file("j.td").total_entrys, 2);
  }
}

}  // namespace
