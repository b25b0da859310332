#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos_file.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"
#include "tesseda/tesseda.h"

namespace {

const std::string ada = "Ada Lovelace                ";  // 28 characters
const std::string title_block =
    "\r\n Tesseda journal of project time and size\r\n"
    " Text log for proj.td created 03/01/96 10:20:30\r\n\r\n";

// The text log in memory: what the journal's routines write, and nothing else.
class TextLog : public ::testing::Test {
 protected:
  MemoryDisk disk;
  JournalFiles j;
  std::string path = "proj.log";
  std::string read_file(const std::string &name) const { return disk.text_of(name); }
  void write_file(const std::string &name, const std::string &bytes) { disk.put(name, bytes); }
  void SetUp() override {
    j.disk = &disk;
    file.log_name = "proj.td";
    file.text_name = path;
    std::memcpy(dat.create_date, "03/01/96", 9);
    std::memcpy(dat.create_time, "10:20:30", 9);
    std::memcpy(dat.last_date, "03/02/96", 9);
    std::memcpy(dat.last_time, "08:00:05", 9);
    std::memcpy(dat.last_name, ada.c_str(), 29);
    dat.total_entrys = 1;
    dat.total_size = 1234;
  }
};

// One append as the program makes it: the text log opened (created when
// missing), the lines of the entries made from dat, the title block first when
// titled, appended and the file closed.
bool append_lines(JournalFiles &j, bool titled, const std::vector<LogEntry> &entries) {
  TextLogFile t;
  Reason why;
  return text_log_open(j, t, why) &&
         text_log_append_and_close(j, t, text_log_lines(file.log_name, dat, titled, entries), why);
}

}  // namespace

TEST_F(TextLog, FirstEntryBeginsTheLogWithItsTitleBlock) {
  file.text = 0;
  append_lines(j, true, {{EntryLine::login, dat}});
  const std::string line = " " "   1" " login   " + ada + "   08:00:05   03/02/96   1234\r\n";
  EXPECT_EQ(read_file(path), title_block + line);
  EXPECT_EQ(line.find(ada), 14u) << "the name starts in column 15";
  EXPECT_EQ(line.find("08:00:05"), 45u) << "the time starts in column 46";
  EXPECT_EQ(file.text, 0) << "the text log leaves the file set's flag alone";
}

TEST_F(TextLog, LogoutLineAndSummaryAreAppendedToWhatIsThere) {
  write_file(path, "earlier history\r\n");
  dat.total_entrys = 10000;
  dat.total_size = 500;
  dat.last_size = 1500;
  dat.l_in_time = 1000;
  dat.l_out_time = 1000 + 101 * 3600 + 2 * 60 + 5;
  append_lines(j, false, {{EntryLine::logout, dat}});
  EXPECT_EQ(read_file(path),
            "earlier history\r\n"
            " 10000 logout  " + ada + "   08:00:05   03/02/96   500\r\n"
            "      Time this entry 101:02:05  Source files size change -1000 bytes\r\n\r\n");
}

TEST_F(TextLog, PeriodSummaryShowsTheLengthWhicheverWayTheClockWent) {
  struct Case {
    std::uint32_t in, out;
    const char *shown;
  };
  const Case cases[] = {
      {5000, 5000, "00:00:00"},
      {5000, 5000 + 3725, "01:02:05"},
      {5000 + 3725, 5000, "01:02:05"},          // clock set back between login and logout
      {0xFFFFFF00u, 0x00000100u, "00:08:32"},   // across the 32-bit wrap
      {0, 40000u * 3600, "40000:00:00"},        // more hours than 16 bits hold
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    write_file(path, "");
    dat.l_in_time = c.in;
    dat.l_out_time = c.out;
    dat.last_size = dat.total_size;
    append_lines(j, false, {{EntryLine::logout, dat}});
    const std::string written = read_file(path);
    EXPECT_NE(written.find(std::string("Time this entry ") + c.shown +
                           "  Source files size change 0 bytes\r\n\r\n"),
              std::string::npos)
        << written;
  }
}

TEST_F(TextLog, AnAppendWithoutEntriesWritesAtMostTheTitleBlock) {
  write_file(path, "kept\r\n");
  append_lines(j, false, {});
  EXPECT_EQ(read_file(path), "kept\r\n");
  append_lines(j, true, {});
  EXPECT_EQ(read_file(path), "kept\r\n" + title_block);
}

TEST_F(TextLog, EachCallIsOneWrite) {
  JournalFiles host;  // the real disk's append on a socket
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  dat.l_out_time = 60;
  TextLogFile t;
  t.fd = sv[0];
  Reason why;
  const LogEntry logout{EntryLine::logout, dat};
  // A socket cannot be flushed to a disk.
  text_log_append(host, t, text_log_lines(file.log_name, dat, true, std::span(&logout, 1)), why);
  char buf[4096];
  ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  const std::string message(buf, std::size_t(n));
  EXPECT_EQ(message.find(title_block), 0u);
  EXPECT_NE(message.find("Time this entry 00:01:00"), std::string::npos) << "all in one message";
  close(sv[0]), close(sv[1]);
}

TEST_F(TextLog, FailuresAreKnownToTheCallerAndAFailedOpenMakesNoFile) {
  JournalFiles host;
  TextLogFile t;
  t.fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(t.fd, 0);
  Reason why;
  EXPECT_FALSE(text_log_append(host, t, "    1 login\r\n", why));
  EXPECT_EQ(why.err, ENOSPC);
  close(t.fd);

  TempDir dir;
  file.text_name = dir / "no such directory/proj.log";
  EXPECT_FALSE(text_log_open(host, t, why));
  EXPECT_EQ(why.err, ENOENT);
  EXPECT_FALSE(append_lines(host, true, {{EntryLine::login, dat}}));
  EXPECT_FALSE(file_exists(file.text_name));
}

// One append's text comes from what it books alone: the title block once at
// its head when wanted, then each entry from its own record, whatever the
// record in memory holds by then and whatever the file set found.
TEST_F(TextLog, AnAppendsTextIsMadeFromItsEntriesAlone) {
  Data estimated = dat;
  estimated.total_entrys = 7;
  std::memcpy(estimated.last_name, "    ** estimated time **    ", 29);
  estimated.l_in_time = 1000;
  estimated.l_out_time = 1000 + 5400;
  estimated.last_size = estimated.total_size;
  Data login = dat;
  login.total_entrys = 8;
  const std::vector<LogEntry> entries = {{EntryLine::logout, estimated}, {EntryLine::login, login}};
  dat = Data{};
  file.text = 1;
  const std::string lines =
      " " "   7" " logout      ** estimated time **       08:00:05   03/02/96   1234\r\n"
      "      Time this entry 01:30:00  Source files size change 0 bytes\r\n\r\n"
      " " "   8" " login   " + ada + "   08:00:05   03/02/96   1234\r\n";
  EXPECT_EQ(text_log_lines("proj.td", login, true, entries), title_block + lines);
  EXPECT_EQ(text_log_lines("proj.td", login, false, entries), lines);
  EXPECT_EQ(text_log_lines("proj.td", login, true, {}), title_block);
}

TEST_F(TextLog, TextFieldsAreReadWithinTheirWidth) {
  std::memset(dat.last_name, 'Z', sizeof dat.last_name);  // no zero in 30 bytes
  std::memset(dat.last_time, 'T', sizeof dat.last_time);
  append_lines(j, false, {{EntryLine::login, dat}});
  EXPECT_EQ(read_file(path), "    1 login   " + std::string(30, 'Z') + "   " +
                                 std::string(12, 'T') + "   03/02/96   1234\r\n");
}

TEST(SecsToHrMinSec, SplitsIntoWholeHoursMinutesAndSeconds) {
  struct Case {
    std::uint32_t secs, hr;
    int min, sec;
  };
  const Case cases[] = {
      {0, 0, 0, 0},           {59, 0, 0, 59},         {3725, 1, 2, 5},
      {86399, 23, 59, 59},    {117964800, 32768, 0, 0}, {0xFFFFFFFFu, 1193046, 28, 15},
  };
  for (const Case &c : cases) {
    // No case expects 99, so an output left unset shows up as a mismatch.
    std::uint32_t hr = 99;
    int min = 99, sec = 99;
    secs_2_hr_min_sec(c.secs, &hr, &min, &sec);
    EXPECT_EQ(hr, c.hr) << c.secs;
    EXPECT_EQ(min, c.min) << c.secs;
    EXPECT_EQ(sec, c.sec) << c.secs;
  }
}

// A record whose texts hold controls, a line end and bytes that are no UTF-8
// (a file that this program did not write): in the title block and the entry
// lines they are what the screen shows, so no record clears a screen that shows
// the text log or forges a line of it. The record keeps its bytes.
TEST_F(TextLog, TheRecordsTextsPassTheScreensRule) {
  std::memcpy(dat.create_date, "\x1b[2J\r\n 1 lo", 12);  // no terminator either
  std::memcpy(dat.create_time, "10:\xff\xfe:30", 9);
  std::memcpy(dat.last_date, "03/\x07\x08/96", 9);
  std::memcpy(dat.last_time, "\x1b]0;x\x9c", 7);
  std::memcpy(dat.last_name, "eve\r\n    9 login\x7f", 18);
  append_lines(j, true, {{EntryLine::login, dat}});
  EXPECT_EQ(read_file(path),
            "\r\n Tesseda journal of project time and size\r\n"
            " Text log for proj.td created ?[2J?" "? 1 lo 10:?" "?:30\r\n\r\n"
            "    1 login   eve?" "?    9 login?"
                "   ?]0;x?   03/?" "?/96   1234\r\n");
  EXPECT_EQ(std::string(dat.create_date, 6), "\x1b[2J\r\n");
}
