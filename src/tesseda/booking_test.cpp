// Every disk call of create, login and logout made to fail in turn, in-process:
// the run reports it, and the journal is as it was (or, once create's new
// journal is in place, whole), with no torn line and no temporary file.
#include "support/test_context.h"
#include "tesseda/booking.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/error_line.h"
#include "platform/failure_reason.h"
#include "platform/keys.h"
#include "support/in_dir.h"
#include "support/in_process.h"
#include "support/journal_record.h"
#include "support/recording_disk.h"
#include "support/temp_dir.h"
#include "tesseda/tesseda.h"

namespace {

constexpr std::time_t t0 = 825675630;  // 1996-03-01 10:20:30 UTC

int run(std::vector<std::string> args, const std::string &keys = "") {
  return run_in_process(std::move(args), keys);
}

std::string screen_text() {
  std::string all;
  for (int y = 1; y <= 25; ++y) all += row_text(console_screen(), y) + "\n";
  return all;
}

std::size_t index_of(const std::vector<std::string> &calls, const std::string &call) {
  return std::size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

void new_journal() { ASSERT_EQ(run({"create", "j"}), 0); }
void open_period() {
  new_journal();
  ASSERT_EQ(run({"login", "j", "ada"}), 0);
}
void closed_period() {
  open_period();
  clock_set(t0 + 3600);
  ASSERT_EQ(run({"logout", "j", "ada"}), 0);
}
void nothing() {}

struct Scenario {
  const char *name;
  void (*setup)();
  std::vector<std::string> args;
  std::string keys;
};

const Scenario bookings[] = {
    {"first login, no text log yet", new_journal, {"login", "j", "bob"}, ""},
    {"login", closed_period, {"login", "j", "bob"}, ""},
    {"login with an estimate", open_period, {"login", "j", "bob"}, "1\r30\r"},
    {"logout", open_period, {"logout", "j", "bob"}, ""},
};
const Scenario creates[] = {
    {"create over a journal", open_period, {"create", "j"}, "y"},
    {"create of a new journal", nothing, {"create", "j"}, ""},
};

struct Before {
  std::string record, text_log;
  std::set<std::string> names;
};

class FailureTable : public ::testing::Test {
 protected:
  // The scenario's journal in a fresh folder, then the run on the recording
  // disk with the call of that number failing (-1: none).
  int run_failing(const Scenario &s, int fail_at, Before *before, RecordingDisk *recorder) {
    dir = std::make_unique<TempDir>();
    InDir in(dir->path);
    set_up_test_context(TestContext().with_clock(t0));
    s.setup();
    before->record = read_file("j.td");
    before->text_log = read_file("j.log");
    before->names = names_in(".");
    recorder->fail_at = fail_at;
    use_disk(recorder);
    clock_set(t0 + 7200);
    const int status = run(s.args, s.keys);
    use_disk(nullptr);
    return status;
  }

  std::string file(const std::string &name) { return read_file(*dir / name); }
  std::unique_ptr<TempDir> dir;
};

TEST_F(FailureTable, EachFailedCallOfABookingIsReportedAndLeavesBothFilesAsTheyWere) {
  for (const Scenario &s : bookings) {
    SCOPED_TRACE(s.name);
    Before before;
    RecordingDisk whole;
    ASSERT_EQ(run_failing(s, -1, &before, &whole), 0);
    const std::string booked_record = file("j.td"), booked_text_log = file("j.log");
    const std::vector<std::string> &calls = whole.calls;
    // The record flushed before the lines; all lines in one append, then flushed.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "append j.log"), 1);
    // The end of a text log in order is looked at once, and only its last lines.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "read_at j.log"), before.text_log.empty() ? 0 : 1);
    EXPECT_LT(index_of(calls, "write_at j.td"), index_of(calls, "sync j.td"));
    EXPECT_LT(index_of(calls, "sync j.td"), index_of(calls, "append j.log"));
    EXPECT_LT(index_of(calls, "append j.log"), index_of(calls, "sync j.log"));
    EXPECT_LT(index_of(calls, "sync j.log"), calls.size());

    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE("failing call " + std::to_string(i) + ": " + calls[i]);
      RecordingDisk failing;
      // The end of the text log is read only to mend it: a read that fails
      // leaves it as it is and never blocks the booking.
      if (calls[i] == "read_at j.log") {
        EXPECT_EQ(run_failing(s, int(i), &before, &failing), 0);
        EXPECT_EQ(file("j.td"), booked_record);
        EXPECT_EQ(file("j.log"), booked_text_log);
        continue;
      }
      EXPECT_EQ(run_failing(s, int(i), &before, &failing), 4);
      const std::string failed_file = calls[i].substr(calls[i].find(' ') + 1);
      EXPECT_NE(screen_text().find("Unable to open the file " + failed_file), std::string::npos)
          << screen_text();
      EXPECT_EQ(file("j.td"), before.record);
      EXPECT_EQ(file("j.log"), before.text_log);
      EXPECT_EQ(names_in(dir->path), before.names);
    }
  }
}

// Whether a call of create is one of its text log's step: the old journal's
// record read for the mend, the text log opened, its end read, the title block
// appended and flushed.
bool of_the_text_log(const std::string &call) {
  return call.find("j.log") != std::string::npos || call == "read_at j.td";
}

TEST_F(FailureTable, EachFailedCallOfCreateIsReportedAndTheOldJournalStaysWhole) {
  for (const Scenario &s : creates) {
    SCOPED_TRACE(s.name);
    Before before;
    RecordingDisk whole;
    ASSERT_EQ(run_failing(s, -1, &before, &whole), 0);
    const std::string new_record = file("j.td");
    const std::string with_title = file("j.log");
    const std::vector<std::string> &calls = whole.calls;
    const std::size_t replace = index_of(calls, "replace j.td");
    ASSERT_LT(replace, calls.size());
    // The new file flushed before its rename, the folder after it; the title
    // block appended and flushed between the two, while the old journal is the
    // one in place.
    const std::size_t title_flushed = index_of(calls, "sync j.log");
    EXPECT_LT(index_of(calls, "sync temporary"), replace);
    EXPECT_EQ(index_of(calls, "sync_folder j.td"), replace + 1);
    if (!before.names.empty()) {
      EXPECT_LT(index_of(calls, "sync temporary"), index_of(calls, "append j.log"));
      EXPECT_LT(title_flushed, replace);
      EXPECT_EQ(with_title, before.text_log +
                                "\r\n Tesseda journal of project time and size\r\n"
                                " Text log for j.td created 03/01/96 12:20:30\r\n\r\n");
    } else {
      EXPECT_EQ(std::count_if(calls.begin(), calls.end(), of_the_text_log), 0);
    }

    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE("failing call " + std::to_string(i) + ": " + calls[i]);
      RecordingDisk failing;
      const int status = run_failing(s, int(i), &before, &failing);
      // A failure of the text log's step leaves its title block out, and the
      // create goes on; a read for the mend is no failure at all.
      const bool text_log_step = of_the_text_log(calls[i]);
      const bool mend_read = calls[i].rfind("read_at", 0) == 0;
      // Once the new journal is in place the create is done; what fails after
      // that is a warning.
      const bool in_place = i > replace || text_log_step;
      EXPECT_EQ(status, in_place ? 0 : 9);
      const bool warned = (text_log_step && !mend_read) ||
                          (i > replace && calls[i].rfind("remove", 0) != 0 && calls[i] != "close j.td");
      EXPECT_EQ(warnings_noted().empty(), !warned) << warnings_noted();
      EXPECT_NE(screen_text().find(in_place ? "j.td created at" : "Unable to create the file j.td"),
                std::string::npos)
          << screen_text();
      EXPECT_EQ(file("j.td"), in_place ? new_record : before.record);
      // A title block is whole or absent; the old journal's history stays. One
      // appended before a failed replacement stays, as no record's.
      const bool title_kept = (text_log_step && mend_read) || (!text_log_step && i > title_flushed);
      EXPECT_EQ(file("j.log"), title_kept ? with_title : before.text_log);
      std::set<std::string> names = before.names;
      if (in_place && names.empty()) names = {"j.td"};
      EXPECT_EQ(names_in(dir->path), names) << "no temporary file is left";
    }
  }
}

}  // namespace

namespace {

// A lock that another process holds for ever: each run gives up after the lock
// wait (shortened here from its 30 s), reports it and changes nothing.
TEST(LockWait, ALockHeldForEverIsReportedAndNothingChanges) {
  TempDir dir;
  InDir in(dir.path);
  set_up_test_context(TestContext().with_clock(t0).with_lock_wait_ms(200));
  open_period();
  const std::string record = read_file("j.td"), text_log = read_file("j.log");
  const int held = open("j.td", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct Case {
    std::vector<std::string> args;
    std::string keys;
    int status;
    const char *shown;
  };
  const Case cases[] = {
      {{"logout", "j", "bob"}, "", 4, "Unable to open the file j.td"},
      {{"login", "j", "bob"}, "1\r2\r", 4, "Unable to open the file j.td"},
      {{"info", "j"}, "", 11, "Unable to open the file j.td"},
      {{"create", "j"}, "y", 9, "Unable to create the file j.td"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run(c.args, c.keys), c.status);
    EXPECT_NE(screen_text().find(c.shown), std::string::npos) << screen_text();
    // What the failing run's line on standard error gives as the reason.
    EXPECT_EQ(failure_text(last_failure()), "another run holds the lock");
    EXPECT_EQ(read_file("j.td"), record);
    EXPECT_EQ(read_file("j.log"), text_log);
  }
  close(held);
  EXPECT_EQ(names_in("."), (std::set<std::string>{"j.log", "j.td"}));
}

}  // namespace

namespace {

// A journal replaced while a run waits for its lock is read afresh: the booking
// goes to the journal now in place, never to the file that is gone.
TEST(LockWait, AJournalReplacedDuringTheWaitIsBookedAfresh) {
  TempDir dir;
  InDir in(dir.path);
  set_up_test_context(TestContext().with_clock(t0));
  open_period();
  Data replacement = record_of_file("j.td");
  replacement.total_entrys = 41;
  write_file("new.td", record_image(replacement));
  const int held = open("j.td", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::thread other_run([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rename("new.td", "j.td");
    close(held);
  });
  const int status = run({"logout", "j", "bob"});
  other_run.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(record_of_file("j.td").total_entrys, 42);
  EXPECT_NE(read_file("j.log").find("   42 logout  bob"), std::string::npos) << read_file("j.log");
}

}  // namespace

namespace {

// create finds no journal, and one appears before its new file is in place (a
// concurrent create, then bookings into it): that journal is never replaced
// unasked. The create goes on as one over an existing journal: the question, and
// the end of input answers "n".
TEST(CreateRace, AJournalThatAppearsMeanwhileIsAskedAbout) {
  const struct {
    const char *moment;  // the call before which the other run's journal appears
    std::string keys;
    int status;
    bool replaced;
  } cases[] = {
      {"open j.td", "", 8, false},     {"replace j.td", "", 8, false},
      {"replace j.td", "n", 8, false}, {"open j.td", "y", 0, true},
      {"replace j.td", "y", 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.moment) + ", keys \"" + c.keys + "\"");
    TempDir dir;
    InDir in(dir.path);
    const std::string other_journal = "another run's journal";
    RecordingDisk disk_with_another_run;
    bool appeared = false;
    disk_with_another_run.before_call = [&](const std::string &call) {
      if (call != c.moment || appeared) return;
      write_file("j.td", other_journal);
      appeared = true;
    };
    set_up_test_context(TestContext().with_disk(&disk_with_another_run));
    const int status = run({"create", "j"}, c.keys);
    use_disk(nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(screen_text().find("overwrite? y/n"), std::string::npos) << screen_text();
    if (c.replaced) {
      EXPECT_EQ(record_of_file("j.td").total_entrys, 0);
      EXPECT_EQ(read_file("j.td").size(), 400u);
    } else {
      EXPECT_EQ(read_file("j.td"), other_journal);
    }
    EXPECT_EQ(names_in(".").count("j.td"), 1u);
    EXPECT_EQ(names_in(".").size(), c.replaced ? 2u : 1u) << "a title block, no temporary";
  }
}

}  // namespace
