// What a stopped run left at the end of the text log, mended by the next
// booking: each case breaks a journal's text log as a run stopped mid-way (or
// a hostile file) would, books once more, and compares with the same history
// booked without the break. What was there is never rewritten.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/in_dir.h"
#include "support/in_process.h"
#include "support/journal_record.h"
#include "support/temp_dir.h"
#include "tesseda/tesseda.h"

namespace {

constexpr std::time_t t0 = 825675630;  // 1996-03-01 10:20:30 UTC
constexpr std::time_t step_secs = 600;

struct Step {
  std::vector<std::string> args;
  std::string keys;
};

// The steps booked ten minutes apart; the clock stands still during each.
void book(const std::vector<Step> &steps, std::time_t from) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    clock_set(from + std::time_t(i) * step_secs);
    ASSERT_EQ(run_in_process(steps[i].args, steps[i].keys), 0) << steps[i].args[0];
  }
}

std::string cut_from(const std::string &log, const std::string &text) {
  const std::size_t at = log.find(text);
  return at == std::string::npos ? log : log.substr(0, at);
}

const Step create{{"create", "j"}, ""};
const Step login_ada{{"login", "j", "ada"}, ""};
const Step login_bob_estimate{{"login", "j", "bob"}, "1\r30\r"};
const Step logout_eve{{"logout", "j", "eve"}, ""};
const Step login_eve{{"login", "j", "eve"}, ""};

const std::string title_line = " Text log for j.td created ";
const std::string lost_two = "      Entry 2: its line was lost when a run was stopped\r\n";

struct Case {
  const char *name;
  std::vector<Step> history;
  // The text log as the stopped run or the hostile file left it.
  std::function<std::string(const std::string &)> broken;
  Step next;
  // The text log after the next booking, from the one booked without the break.
  std::function<std::string(const std::string &whole, const std::string &broken)> expected;
};

std::string as_booked(const std::string &whole, const std::string &) { return whole; }

TEST(TextLogMend, TheNextBookingMendsWhatAStoppedRunLeft) {
  const Case cases[] = {
      {"the last line without its CR LF", {create, login_ada},
       [](const std::string &log) { return log.substr(0, log.size() - 2); }, logout_eve,
       as_booked},
      {"the last line without its LF", {create, login_ada},
       [](const std::string &log) { return log.substr(0, log.size() - 1); }, logout_eve,
       as_booked},
      // The record was rewritten, the login line not yet appended: it is rebuilt
      // from the record byte for byte.
      {"a login's line missing", {create, login_ada},
       [](const std::string &log) { return cut_from(log, "    1 login"); }, logout_eve,
       as_booked},
      {"a first login's whole text log missing", {create, login_ada},
       [](const std::string &) { return std::string(); }, logout_eve, as_booked},
      {"a logout's lines missing", {create, login_ada, logout_eve},
       [](const std::string &log) { return cut_from(log, "    2 logout"); }, login_eve,
       as_booked},
      // The estimated entry printed a size that the record no longer holds: one
      // line names it; the login after it is rebuilt.
      {"a login's lines with its estimate missing", {create, login_ada, login_bob_estimate},
       [](const std::string &log) { return cut_from(log, "    2 logout"); }, logout_eve,
       [](const std::string &whole, const std::string &) {
         const std::size_t from = whole.find("    2 logout"), to = whole.find("    3 login");
         return whole.substr(0, from) + lost_two + whole.substr(to);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string whole, broken;
    {
      TempDir dir;
      InDir in(dir.path);
      std::vector<Step> all = c.history;
      all.push_back(c.next);
      book(all, t0);
      whole = read_file("j.log");
    }
    TempDir dir;
    InDir in(dir.path);
    book(c.history, t0);
    broken = c.broken(read_file("j.log"));
    write_file("j.log", broken);
    book({c.next}, t0 + std::time_t(c.history.size()) * step_secs);
    EXPECT_EQ(read_file("j.log"), c.expected(whole, broken));
  }
}

// A create stopped between its rename and its title block: the next booking
// writes the title of the journal now in place, so its entries never follow
// the old journal's under the old title.
TEST(TextLogMend, ACreateStoppedBeforeItsTitleGetsItFromTheNextBooking) {
  for (const bool same_second : {false, true}) {
    SCOPED_TRACE(same_second ? "made anew in the same second" : "made anew later");
    TempDir dir;
    InDir in(dir.path);
    book({create, login_ada, logout_eve}, t0);
    const std::string old_history = read_file("j.log");
    clock_set(same_second ? t0 : t0 + 3 * step_secs);
    ASSERT_EQ(run_in_process({"create", "j"}, "y"), 0);
    write_file("j.log", old_history);  // as if stopped before the title block
    const std::string fresh = read_file("j.td");
    book({login_ada}, t0 + 4 * step_secs);
    const std::string log = read_file("j.log");
    ASSERT_EQ(log.compare(0, old_history.size(), old_history), 0);
    const std::string added = log.substr(old_history.size());
    const Data d = record_of_file("j.td");
    const std::string stamps = std::string(field_text(d.create_date)) + " " +
                               std::string(field_text(d.create_time));
    EXPECT_EQ(added.find("\r\n Tesseda journal of project time and size\r\n" + title_line + stamps +
                         "\r\n\r\n    1 login   ada"),
              0u)
        << added;
    EXPECT_EQ(d.total_entrys, 1);
  }
}

// Text logs of any size and content: the repair reads a bounded tail, adds only
// what the record proves missing, never guesses a number it cannot read, never
// rewrites what is there, and the booking is made whatever it finds.
TEST(TextLogMend, AnyTextLogIsAppendedToAndNeverRewritten) {
  const std::string binary("\x00\x01\xff\xfe\x1a\x1b[2J\x80", 10);
  const struct {
    const char *name;
    std::string content;
    const char *added_starts;  // what the booking's append begins with
  } cases[] = {
      // Far longer than the tail that is read: only the cut line is ended.
      {"a last line of 1 MB", std::string(1 << 20, 'x'), "\r\n    2 logout  eve"},
      // Found beyond the first look at the end: the title block, no entry after
      // it, so the record's entry 1 is rebuilt after the cut line.
      {"the title block, then a cut line of 2 KB",
       "\r\n Tesseda journal of project time and size\r\n" + title_line + "03/01/96 10:20:30\r\n\r\n" +
           std::string(2048, 'y'),
       "\r\n    1 login   ada                            10:30:30   03/01/96   0\r\n    2 logout  eve"},
      // A whole file without a title block or entries: the journal's title, then
      // the entry that the record counts.
      {"binary bytes, no CR LF at all", binary, "\r\n\r\n Tesseda journal"},
      {"a title block with foreign stamps",
       "\r\n Tesseda journal of project time and size\r\n" + title_line +
           "01/01/80 00:00:00\r\n\r\n    1 login   ada                            10:20:30   "
           "03/01/96   0\r\n",
       "\r\n Tesseda journal"},
      // An entry line whose number does not parse: no number is guessed.
      {"an entry number that does not parse",
       "\r\n Tesseda journal of project time and size\r\n" + title_line +
           "03/01/96 10:20:30\r\n\r\n   1x login   ada                            10:20:30   "
           "03/01/96   0\r\n",
       "    2 logout  eve"},
      {"an entry number past 65535",
       "\r\n Tesseda journal of project time and size\r\n" + title_line +
           "03/01/96 10:20:30\r\n\r\n 99999 login   ada\r\n",
       "    2 logout  eve"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InDir in(dir.path);
    book({create, login_ada}, t0);
    write_file("j.log", c.content);
    clock_set(t0 + step_secs);
    ASSERT_EQ(run_in_process({"logout", "j", "eve"}), 0);
    const std::string log = read_file("j.log");
    ASSERT_GE(log.size(), c.content.size());
    EXPECT_EQ(log.compare(0, c.content.size(), c.content), 0) << "what was there stays";
    const std::string added = log.substr(c.content.size());
    EXPECT_EQ(added.find(c.added_starts), 0u) << added.substr(0, 300);
    EXPECT_EQ(added.find("Entry 1:"), std::string::npos) << "entry 1's line is rebuilt or there";
    EXPECT_EQ(added.compare(added.size() - 2, 2, "\r\n"), 0);
    EXPECT_EQ(record_of_file("j.td").total_entrys, 2);
  }
}

}  // namespace
