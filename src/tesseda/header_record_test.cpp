/*
 * Writes journal files into a temporary folder and checks how the header record is verified,
 * locked, rewritten and replaced, then how clock stamps fill date and time fields. The fixture
 * names the file through the global file.log_name and keeps one RecordFile between calls. A good
 * read leaves that file open and locked, so a test closes it before opening it afresh.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "support/journal_record.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/header_record.h"

namespace {

const std::string journal_1996 = new_journal_image("03/01/96", "10:20:30");

std::time_t utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
  return timegm(&tm);
}

// Whether another run could take this lock on the file now.
bool lock_free(const std::string &path, int how) {
  // A flock belongs to the open file, not to the process, so this second open meets a lock the
  // test itself holds; closing it gives back what the probe took.
  int fd = open(path.c_str(), O_RDONLY);
  bool got = flock(fd, how | LOCK_NB) == 0;
  close(fd);
  return got;
}

class HeaderRecord : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "proj.td";
  void SetUp() override { file.log_name = path; }
  JournalFiles j;
  RecordFile record;
  Reason why;
  // Read only under a shared lock, or for update under an exclusive one.
  RecordRead read(bool for_update) {
    return read_record(j, record, for_update, for_update ? Lock::exclusive : Lock::shared,
                       nullptr, why);
  }
  bool close() {
    const bool closed = journal_close(j, record.fd, why);
    // With fd back at -1 the next read opens the file again instead of using a closed descriptor.
    record.fd = -1;
    return closed;
  }
};

}  // namespace

TEST_F(HeaderRecord, NewJournalOf1March1996SumsTo49599) {
  // 49599 is 0xC1BF, stored low byte first as BF C1 00 00.
  EXPECT_EQ(image_sum(journal_1996), 49599u);
  EXPECT_EQ(journal_1996.substr(0, 4), std::string("\xBF\xC1\x00\x00", 4));

  // The program's own image and checksum of that record agree byte for byte.
  std::array<unsigned char, data_image_size> image;
  std::memcpy(image.data(), journal_1996.data(), image.size());
  data_from_image(image, dat);
  // The sum starts at byte 5, so clearing the stored checksum in bytes 0 to 3 does not change it.
  dat.check_sum = 0;
  EXPECT_EQ(get_cur_check_sum(), 49599);
  write_file(path, journal_1996 + "bytes behind the record");
  Replacement r;
  r.over_old = true;
  ASSERT_TRUE(replacement_begin(j, file.log_name, r, why) && write_new_record(j, r, why) &&
              replacement_commit(j, r, why));
  ASSERT_TRUE(replacement_end(j, r, why));
  EXPECT_EQ(dat.check_sum, 49599);
  EXPECT_EQ(read_file(path), journal_1996);
}

TEST_F(HeaderRecord, OnlyTheChecksumDecidesWhatIsCorrupt) {
  struct Case {
    const char *what;
    std::string bytes;
    RecordRead verdict;
  };
  auto changed = [](std::size_t at) {
    std::string b = journal_1996;
    // Flipping the lowest bit moves the sum by one within bytes 5 to 390, alters the stored sum in
    // bytes 0 to 3, and goes unnoticed at 4 and from 391 on.
    b[at] = char(b[at] ^ 0x01);
    return b;
  };
  std::string upper_half = journal_1996;
  // The stored value becomes 65536 + 49599 = 115135, which a compare of 16 bits would not tell
  // from 49599.
  upper_half[2] = 1;  // the lower halves still agree
  // An all-zero record would pass the checksum, 0 against 0, so the reader has a check of its own
  // for it.
  const Case cases[] = {
      {"fresh journal", journal_1996, RecordRead::ok},
      {"bytes behind 400", journal_1996 + "tail", RecordRead::ok},
      {"all zero", std::string(400, '\0'), RecordRead::corrupt},
      {"byte 4", changed(4), RecordRead::ok},
      {"byte 391", changed(391), RecordRead::ok},
      {"byte 399", changed(399), RecordRead::ok},
      {"byte 5", changed(5), RecordRead::corrupt},
      {"byte 200", changed(200), RecordRead::corrupt},
      {"byte 390", changed(390), RecordRead::corrupt},
      {"byte 0", changed(0), RecordRead::corrupt},
      {"byte 3", changed(3), RecordRead::corrupt},
      {"upper half of the checksum", upper_half, RecordRead::corrupt},
      {"399 bytes", journal_1996.substr(0, 399), RecordRead::corrupt},
      {"empty", "", RecordRead::corrupt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.bytes);
    for (bool for_update : {false, true}) {
      EXPECT_EQ(read(for_update), c.verdict);
      if (c.verdict == RecordRead::ok) {
        EXPECT_TRUE(close());
      }
      EXPECT_TRUE(lock_free(path, LOCK_EX)) << "nothing stays open or locked";
    }
    EXPECT_EQ(read_file(path), c.bytes) << "reading changes nothing";
  }
}

TEST_F(HeaderRecord, ReadFillsTheRecordAndHoldsItsLockUntilClosed) {
  write_file(path, journal_1996);
  ASSERT_EQ(read(false), RecordRead::ok);
  EXPECT_STREQ(dat.last_name, "new log");
  EXPECT_EQ(dat.id_word, 0x16F19C0Au);
  // A shared lock lets other readers in and keeps a writer out; the exclusive one below refuses
  // both.
  EXPECT_TRUE(lock_free(path, LOCK_SH));
  EXPECT_FALSE(lock_free(path, LOCK_EX));
  close();

  ASSERT_EQ(read(true), RecordRead::ok);
  EXPECT_FALSE(lock_free(path, LOCK_SH));
  close();
  EXPECT_TRUE(lock_free(path, LOCK_EX));
}

TEST_F(HeaderRecord, MissingFileCannotBeOpened) {
  EXPECT_EQ(read(false), RecordRead::cannot_open);
  EXPECT_FALSE(file_exists(path));
}

TEST_F(HeaderRecord, RewriteInPlaceKeepsTheBytesBehindTheRecord) {
  const std::string tail("\x00\xFFtail", 6);
  write_file(path, journal_1996 + tail);
  ASSERT_EQ(read(true), RecordRead::ok);
  dat.total_entrys = 5;
  dat.total_size = -3;
  // The checksum is worked out from dat here, after both changes; taken earlier, it would fail the
  // read below.
  ASSERT_TRUE(rewrite_record(j, record, image_with_check_sum(), why));
  ASSERT_TRUE(close());

  const std::string after = read_file(path);
  ASSERT_EQ(after.size(), 406u);
  EXPECT_EQ(after.substr(400), tail);
  begin_run();
  file.log_name = path;
  ASSERT_EQ(read(false), RecordRead::ok);
  close();
  EXPECT_EQ(dat.total_entrys, 5);
  EXPECT_EQ(dat.total_size, -3);
}

TEST_F(HeaderRecord, StampsFillNineBytesFromTheLocalClock) {
  const char *old_tz = std::getenv("TZ");
  // Copied, because setenv may overwrite the string getenv points to.
  const std::string saved = old_tz ? old_tz : "";
  struct Case {
    const char *tz;
    std::time_t at;
    const char *date, *time;
  };
  // EST5 is five hours behind UTC, so 03:04:05 on 1 March falls on the evening before, 29 February
  // in the leap year 1996.
  const Case cases[] = {
      {"UTC", utc(1996, 3, 1, 10, 20, 30), "03/01/96", "10:20:30"},
      {"UTC", utc(2000, 1, 1, 0, 0, 0), "01/01/00", "00:00:00"},
      {"EST5", utc(1996, 3, 1, 3, 4, 5), "02/29/96", "22:04:05"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.date);
    setenv("TZ", c.tz, 1);
    tzset();
    clock_set(c.at);
    char date[12], time[12];
    // The x filling shows that eight characters and a zero are written and the last three bytes
    // stay.
    std::memset(date, 'x', 12), std::memset(time, 'x', 12);
    const ClockReading now = clock_now();
    stamp_fields(now, date, time);
    EXPECT_EQ(std::string(date, 12), std::string(c.date) + std::string("\0xxx", 4));
    EXPECT_EQ(std::string(time, 12), std::string(c.time) + std::string("\0xxx", 4));
    EXPECT_EQ(now.instant, std::uint32_t(c.at));
  }
  old_tz ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
}
