// Login and logout through the built program, with a fixed clock, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "tesseda/header_record.h"

namespace {

// Runs the built program in a temporary directory under a controlled clock, then checks exit
// status, printed output, the binary record and the text log. A test body usually calls create(),
// books entries through run(), and reads the results back with record() and text_log(). Successful
// bookings are compared field by field and line by line; refused ones must leave the files byte
// for byte as they were. State passes from one run to the next only through the files on disk, so
// the order of the calls is the scenario itself.
constexpr char t0[] = "1996-03-01 10:20:30";

class LoginLogout : public ::testing::Test {
 protected:
  // The expected instants and log lines are exact, so they can hold only where the clock can be
  // faked; hence the check comes before any test body.
  void SetUp() override {
    SKIP_WHEN(fake_time_missing());
  }
  // The defaults give a run at t0 with empty input, so a command that stops to ask a question
  // meets the end of its input at once.
  RunResult run(const std::vector<std::string> &args, const std::string &when = t0,
                const std::string &input = "") {
    RunOptions opt;
    opt.dir = dir.path;
    opt.fake_time = when;
    opt.input = input;
    return run_tesseda(args, opt);
  }
  Data record() { return record_of_file(dir / "proj.td"); }
  std::string text_log() { return read_file(dir / "proj.log"); }
  // Must return void, because a failing ASSERT_EQ leaves the function by a plain return.
  void create() { ASSERT_EQ(run({"create", "proj"}).status, 0); }
  // GoogleTest builds a new fixture object for each test, so no test sees another's journal.
  TempDir dir;
};

// Pads with blanks or cuts to exactly 28 bytes, the width of the name field: "john" gains 24
// blanks.
std::string name28(const std::string &name) {
  std::string n = name;
  n.resize(28, ' ');
  return n;
}

// The lines that follow the title block (whose wording is the program's own).
std::string after_title(const std::string &log) {
  const std::string head = "\r\n Text log for proj.td created ";
  const size_t at = log.find(head);
  if (at == std::string::npos) return "<no title block>";
  // The first blank line after the title ends the block; the 4 skips its two CR LF pairs, so the
  // result starts at the first entry line.
  return log.substr(log.find("\r\n\r\n", at) + 4);
}

// Only the part of a tracking line before the semicolon names a source: 1200 + 34 bytes give the
// total of 1234. A first login sets total_size and last_size alike, and last_entry 1 marks the
// period as open.
TEST_F(LoginLogout, FirstLoginAfterCreateBooksEntryOne) {
  create();
  write_file(dir / "proj.trk", "main.c;\r\nutil.c; the helpers\r\n");
  write_file(dir / "main.c", std::string(1200, 'x'));
  write_file(dir / "util.c", std::string(34, 'x'));
  RunResult r = run({"login", "proj", "john"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Entry logged in proj.log at 10:20:30 03/01/96"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("By -> " + name28("john")), std::string::npos);
  EXPECT_NE(r.out.find("Total source file sizes -> 1234"), std::string::npos);
  EXPECT_NE(r.out.find("Total log entrys        -> 1"), std::string::npos);
  Data d = record();
  EXPECT_EQ(d.total_entrys, 1);
  EXPECT_EQ(d.last_entry, 1);
  EXPECT_EQ(d.total_size, 1234);
  EXPECT_EQ(d.last_size, 1234);
  // 825675630 is t0 read as UTC, in seconds since 1970.
  EXPECT_EQ(d.l_in_time, 825675630u);
  EXPECT_EQ(std::string(d.last_name), name28("john"));
  EXPECT_EQ(d.description, 0x2B69B422u);  // carried unchanged from create
  const std::string log = text_log();
  ASSERT_EQ(log.rfind("\r\n ", 0), 0u) << "the log begins with its title block";
  // Searching from 2 steps over the opening CR LF. The title starts at 3, after the CR LF and one
  // blank, so a 40-character title puts the next line end at 43.
  EXPECT_EQ(log.find("\r\n", 2), 3u + 40u) << "a title of 40 characters";
  EXPECT_EQ(after_title(log),
            "    1 login   " + name28("john") + "   10:20:30   03/01/96   1234\r\n");
}

// From 10:20:30 to 11:22:35 is 1 h 2 min 5 s, or 3725 seconds. The logout keeps the login's size
// in last_size, so the summary's change is 40 - 100 = -60 bytes, and last_entry returns to 0.
TEST_F(LoginLogout, LogoutAddsTheElapsedTimeAndThePeriodSummary) {
  create();
  write_file(dir / "proj.trk", "a.c;\n");
  write_file(dir / "a.c", std::string(100, 'x'));
  ASSERT_EQ(run({"login", "proj", "john", "smith"}).status, 0);
  write_file(dir / "a.c", std::string(40, 'x'));  // the sources shrank
  RunResult r = run({"logout", "proj", "john", "smith"}, "1996-03-01 11:22:35");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Total project time      -> 01:02:05"), std::string::npos) << r.out;
  Data d = record();
  EXPECT_EQ(d.total_time, 3725u);
  EXPECT_EQ(d.total_entrys, 2);
  EXPECT_EQ(d.last_entry, 0);
  EXPECT_EQ(d.l_out_time, 825675630u + 3725u);
  EXPECT_EQ(d.total_size, 40);
  EXPECT_EQ(d.last_size, 100);
  EXPECT_EQ(after_title(text_log()),
            "    1 login   " + name28("john smith") + "   10:20:30   03/01/96   100\r\n"
            "    2 logout  " + name28("john smith") + "   11:22:35   03/01/96   40\r\n"
            "      Time this entry 01:02:05  Source files size change -60 bytes\r\n\r\n");
}

// The logout is stamped 120 seconds before the login, yet the period counts as 00:02:00 and the
// total grows by 120.
TEST_F(LoginLogout, ClockSetBackAddsTheAbsoluteDifference) {
  create();
  ASSERT_EQ(run({"login", "proj", "ann"}).status, 0);
  ASSERT_EQ(run({"logout", "proj", "ann"}, "1996-03-01 10:18:30").status, 0);
  EXPECT_EQ(record().total_time, 120u);
  EXPECT_NE(text_log().find("Time this entry 00:02:00"), std::string::npos);
}

struct EstimateCase {
  // Hours, then minutes, each ended by Enter; an empty field counts as 0. Minutes above 59 carry
  // over: 63 and 72 make 226800 + 4320 = 231120 seconds, shown as 64:12:00.
  const char *keys;
  std::uint32_t secs;
  const char *summary;
};

TEST_F(LoginLogout, LoginOverAnOpenPeriodBooksTheEstimateFirst) {
  // Each digit first and last in a field, to the editor and to the sum.
  for (const EstimateCase &c : {EstimateCase{"1\r30\r", 5400, "01:30:00"},
                                EstimateCase{"\r\r", 0, "00:00:00"},
                                EstimateCase{"\n\n", 0, "00:00:00"},
                                EstimateCase{"09\r18\r", 33480, "09:18:00"},
                                EstimateCase{"27\r36\r", 99360, "27:36:00"},
                                EstimateCase{"45\r54\r", 165240, "45:54:00"},
                                EstimateCase{"63\r72\r", 231120, "64:12:00"},
                                EstimateCase{"81\r90\r", 297000, "82:30:00"}}) {
    SCOPED_TRACE(c.keys);
    TempDir fresh;
    // Points the fixture's helpers at an empty directory, so each case starts without a journal;
    // the swap at the end of the loop body gives both objects their own paths back.
    std::swap(dir.path, fresh.path);
    create();
    ASSERT_EQ(run({"login", "proj", "ann"}).status, 0);
    RunResult r = run({"login", "proj", "bob"}, "1996-03-02 09:00:00", c.keys);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Error 6 -> Can't login!"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("No one has logged out of proj.td yet !"), std::string::npos);
    EXPECT_NE(r.out.find("Entry logged in proj.log at 09:00:00 03/02/96"), std::string::npos);
    Data d = record();
    EXPECT_EQ(d.total_time, c.secs);
    // Three entries: ann's login, the estimated logout that closes her period, and bob's login,
    // which opens the next.
    EXPECT_EQ(d.total_entrys, 3);
    EXPECT_EQ(d.last_entry, 1);
    EXPECT_EQ(d.l_in_time, 825757200u);
    // The estimate is added to the instant of this booking, not to ann's login: 1 h 30 min gives
    // 825757200 + 5400. The text line for the same logout still shows 09:00:00.
    EXPECT_EQ(d.l_out_time, 825757200u + c.secs);
    EXPECT_EQ(after_title(text_log()),
              "    1 login   " + name28("ann") + "   10:20:30   03/01/96   0\r\n"
              "    2 logout      ** estimated time **       09:00:00   03/02/96   0\r\n"
              "      Time this entry " + std::string(c.summary) +
                  "  Source files size change 0 bytes\r\n\r\n"
                  "    3 login   " + name28("bob") + "   09:00:00   03/02/96   0\r\n");
    // Position 60 lies past the start of the first title's own wording, so a match from there on
    // would be a second block.
    EXPECT_EQ(text_log().find("Text log for", 60), std::string::npos) << "one title block";
    std::swap(dir.path, fresh.path);
  }
}

TEST_F(LoginLogout, PathsThatChangeNothingLeaveBothFilesAsTheyWere) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *input;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"estimate left with Esc", {"login", "proj", "bob"}, "1\x1b", 6, "Error 6 -> Can't login!"},
      {"input ended at the estimate", {"login", "proj", "bob"}, "", 6, "Error 6 -> Can't login!"},
  };
  create();
  ASSERT_EQ(run({"login", "proj", "ann"}).status, 0);
  // Taken while ann's period is open. As neither case may change anything, both can run against
  // this same journal.
  const std::string td = read_file(dir / "proj.td"), log = text_log();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run(c.args, "1996-03-02 09:00:00", c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Entry logged"), std::string::npos);
    EXPECT_EQ(read_file(dir / "proj.td"), td);
    EXPECT_EQ(text_log(), log);
  }
}

// A newly created journal has no open period, so there is nothing to log out of.
TEST_F(LoginLogout, LogoutOnAClosedJournalIsRefused) {
  create();
  const std::string td = read_file(dir / "proj.td");
  RunResult r = run({"logout", "proj", "ann"});
  EXPECT_EQ(r.status, 7);
  EXPECT_NE(r.out.find("Error 7 -> Can't logout!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No one has logged into proj.td yet"), std::string::npos);
  EXPECT_EQ(read_file(dir / "proj.td"), td);
  EXPECT_FALSE(file_exists(dir / "proj.log")) << "a refused booking creates no text log";
}

// Neither command may create the missing record, and the existing tracking file and text log must
// keep their contents.
TEST_F(LoginLogout, MissingBinaryLogTouchesNothing) {
  write_file(dir / "proj.trk", "a.c;\n");
  write_file(dir / "proj.log", "history\r\n");
  for (const char *cmd : {"login", "logout"}) {
    RunResult r = run({cmd, "proj", "ann"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Error 3:10 -> Can't find log file proj.td"), std::string::npos);
    EXPECT_FALSE(file_exists(dir / "proj.td"));
    EXPECT_EQ(read_file(dir / "proj.trk"), "a.c;\n");
    EXPECT_EQ(text_log(), "history\r\n");
  }
}

TEST_F(LoginLogout, CorruptRecordIsRefusedAndKept) {
  create();
  std::string td = read_file(dir / "proj.td");
  // Flipping one bit changes the byte whatever its value was, and offset 200 lies well inside the
  // 400-byte record.
  td[200] = char(td[200] ^ 1);
  write_file(dir / "proj.td", td);
  for (const char *cmd : {"login", "logout"}) {
    // The input is empty here, so the key prompt has to give way at the end of input for the run
    // to finish.
    RunResult r = run({cmd, "proj", "ann"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("Error 5:12 -> proj.td is corrupt or is not a valid"), std::string::npos);
    EXPECT_NE(r.out.find("Press any key . . ."), std::string::npos);
    EXPECT_EQ(read_file(dir / "proj.td"), td);
    EXPECT_FALSE(file_exists(dir / "proj.log"));
  }
}

// An empty file exists, so the answer is status 5 for a corrupt record, not status 3 for a missing
// one.
TEST_F(LoginLogout, ShortRecordIsCorrupt) {
  write_file(dir / "proj.td", "");
  EXPECT_EQ(run({"login", "proj", "ann"}).status, 5);
  EXPECT_EQ(read_file(dir / "proj.td"), "");
}

TEST_F(LoginLogout, UnwritableBinaryLogIsStatusFour) {
  RunOptions opt;
  // Root may write to a file whatever its mode bits say, so the read-only file below proves
  // something only for an unprivileged process.
  SKIP_WHEN(set_unprivileged(opt));
  create();
  chmod((dir / "proj.td").c_str(), 0444);
  const std::string td = read_file(dir / "proj.td");
  opt.dir = dir.path;
  opt.fake_time = t0;
  // Called directly because run() builds its own options and would lose the unprivileged setting.
  RunResult r = run_tesseda({"login", "proj", "ann"}, opt);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("Error 4:11 -> Unable to open the file proj.td"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "proj.td"), td);
}

TEST_F(LoginLogout, TextLogThatCannotBeOpenedIsReportedAndNothingChanges) {
  create();
  // A directory cannot be opened for writing even by root, so this failure needs no change of
  // user. The record must stay untouched although only the text log fails.
  mkdir((dir / "proj.log").c_str(), 0755);  // the text log's name is taken by a directory
  const std::string td = read_file(dir / "proj.td");
  RunResult r = run({"login", "proj", "ann"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("Error 4:11 -> Unable to open the file proj.log"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Entry logged"), std::string::npos);
  EXPECT_EQ(read_file(dir / "proj.td"), td);
}

// The record takes the first 400 bytes. Booking must rewrite those in place, neither truncating
// the file nor shifting what follows.
TEST_F(LoginLogout, BytesBehindTheRecordSurvive) {
  create();
  std::string td = read_file(dir / "proj.td") + "trailing bytes";
  write_file(dir / "proj.td", td);
  ASSERT_EQ(run({"login", "proj", "ann"}).status, 0);
  const std::string after = read_file(dir / "proj.td");
  ASSERT_EQ(after.size(), td.size());
  EXPECT_EQ(after.substr(400), "trailing bytes");
}

// At most two words are joined by a blank and the result is cut at 28: 27 letters plus "smith"
// keep only the blank, and "jr" is dropped. The width counts bytes, so the accented name takes 11
// of them for 9 characters and gets 17 blanks.
TEST_F(LoginLogout, UserNameFromOneOrTwoWords) {
  const std::string w27(27, 'a'), w28(28, 'b'), w30(30, 'c');
  struct Case {
    std::vector<std::string> words;
    std::string name;
  };
  const Case cases[] = {
      {{"john"}, name28("john")},
      {{"john", "smith"}, name28("john smith")},
      {{"john", "smith", "jr"}, name28("john smith")},
      {{w28}, w28},
      {{w27, "smith"}, w27 + " "},
      {{w30, "smith"}, w30.substr(0, 28)},
      {{"J\xc3\xa9r\xc3\xb4me", "Ng"}, name28("J\xc3\xa9r\xc3\xb4me Ng")},
  };
  create();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Logging out after each login closes the period, so the next name's login does not meet the
    // estimate question.
    for (const char *cmd : {"login", "logout"}) {
      std::vector<std::string> args = {cmd, "proj"};
      args.insert(args.end(), c.words.begin(), c.words.end());
      RunResult r = run(args);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(std::string(record().last_name), c.name);
    }
  }
}

TEST_F(LoginLogout, ConcurrentLoginsOnOneJournalLoseNothing) {
  create();
  constexpr int runs = 20;
  std::vector<std::thread> threads;
  std::vector<int> status(runs, -1);
  // An answer given while another run booked is dropped and asked again, so each
  // run has an answer for every question it may meet.
  std::string answers;
  for (int i = 0; i < runs; ++i) answers += "0\r0\r";
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element, and the vector is never resized, so no lock is
      // needed; the values are read after the joins.
      status[i] = run({"login", "proj", "user" + std::to_string(i)}, t0, answers).status;
    });
  for (std::thread &t : threads) t.join();
  for (int s : status) EXPECT_EQ(s, 0);
  // Only the first login finds the journal closed. Each of the other 19 books an estimated logout
  // as well as its login: 20 + 19 = 39 entries.
  EXPECT_EQ(record().total_entrys, 2 * runs - 1);
  const std::string log = text_log();
  size_t logins = 0, estimated = 0;
  for (const std::string &line : log_lines(log)) {
    // The entry number fills the first five columns, so the entry's kind must begin at exactly
    // position 5.
    if (line.find(" login   user") == 5) ++logins;
    if (line.find(" logout      ** estimated time **       10:20:30   03/01/96   0") == 5) ++estimated;
  }
  EXPECT_EQ(logins, size_t(runs));
  EXPECT_EQ(estimated, size_t(runs - 1));
  // Entry numbers follow one another in the order the runs booked them.
  int expected = 1;
  for (const std::string &line : log_lines(log)) {
    // Title and summary lines carry no entry number and are passed over.
    if (is_entry_line(line)) {
      EXPECT_EQ(std::stoi(line.substr(1, 4)), expected++) << line;
    }
  }
}

}  // namespace

namespace {

// The date and time texts of an instant as the record stores them (UTC, as the
// runs' clock is).
std::string stamp_of(std::uint32_t instant) {
  const std::time_t t = std::time_t(instant);
  std::tm tm{};
  // Local time would shift the texts by the machine's zone and make them differ from the record.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &tm);
  return text;
}

// A clock that runs a million times fast from a second before midnight: one
// entry's instant, time and date come from one reading, so they agree however
// far the clock moves during the booking (three readings a microsecond apart
// would be seconds apart, and the date a day off across midnight).
TEST_F(LoginLogout, AnEntrysInstantTimeAndDateAreOneMoment) {
  create();
  const std::string racing = "@1996-03-01 23:59:59 x1000000";
  ASSERT_EQ(run({"login", "proj", "ada"}, racing).status, 0);
  Data d = record();
  // The moment itself cannot be predicted, so the record's fields are checked against each other.
  // Instant 825724799 must go with 03/01/96 23:59:59, and one second later with 03/02/96 00:00:00;
  // a mixture of the two fails.
  EXPECT_EQ(std::string(d.last_date) + " " + d.last_time, stamp_of(d.l_in_time));
  ASSERT_EQ(run({"logout", "proj", "ada"}, racing).status, 0);
  d = record();
  EXPECT_EQ(std::string(d.last_date) + " " + d.last_time, stamp_of(d.l_out_time));
  // The text log puts the time before the date, and both must be the very texts held in the
  // record.
  EXPECT_NE(text_log().find(std::string(d.last_time) + "   " + d.last_date), std::string::npos)
      << text_log();
}

}  // namespace
