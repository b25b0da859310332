// Every disk call of create, login and logout made to fail in turn, in-process:
// the run reports it, and the journal is as it was (or, once create's new
// journal is in place, whole), with no torn line and no temporary file.
#include "support/test_context.h"
#include "tesseda/booking.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// A folder where a flock may stay on this machine, as a FUSE mount is.
const FolderShare fuse_folder{false, false, "fuse.sshfs"};

class FailureTable : public ::testing::Test {
 protected:
  // The scenario's journal in a fresh folder, then the run on the recording
  // disk with the call of that number failing (-1: none), in a folder of the
  // kind that share says (none: as it is).
  int run_failing(const Scenario &s, int fail_at, Before *before, RecordingDisk *recorder) {
    dir = std::make_unique<TempDir>();
    InDir in(dir->path);
    set_up_test_context(TestContext().with_clock(t0));
    s.setup();
    before->record = read_file("j.td");
    before->text_log = read_file("j.log");
    before->names = names_in(".");
    recorder->fail_at = fail_at;
    recorder->share = share;
    use_test_disk(recorder);
    clock_set(t0 + 7200);
    const int status = run(s.args, s.keys);
    use_test_disk(nullptr);
    return status;
  }

  std::string file(const std::string &name) { return read_file(*dir / name); }
  std::unique_ptr<TempDir> dir;
  std::optional<FolderShare> share;
};

// Under the exclusive lock the record is read through a descriptor opened
// after the lock was taken; where a flock may stay on this machine, the lock
// file is made after the flock and removed, once the lines are flushed, before
// the flock's descriptor is closed.
void expect_fresh_read_under_the_locks(const std::vector<std::string> &calls, bool lock_file,
                                       std::size_t flock_close) {
  const std::size_t locked = index_of(calls, "lock j.td");
  const std::size_t read = index_after(calls, locked, "read_at j.td");
  ASSERT_LT(read, calls.size());
  EXPECT_LT(index_after(calls, locked, "open j.td"), read);
  if (!lock_file) {
    EXPECT_EQ(index_of(calls, "open j.td.lock"), calls.size());
    return;
  }
  EXPECT_LT(locked, index_of(calls, "open j.td.lock"));
  EXPECT_LT(index_of(calls, "open j.td.lock"), index_after(calls, locked, "open j.td"));
  EXPECT_LT(index_of(calls, "sync j.log"), index_of(calls, "remove j.td.lock"));
  EXPECT_LT(index_of(calls, "remove j.td.lock"), flock_close);
}

TEST_F(FailureTable, EachFailedCallOfABookingIsReportedAndLeavesBothFilesAsTheyWere) {
  for (const bool on_a_share : {false, true}) {
    share = on_a_share ? std::optional(fuse_folder) : std::nullopt;
    for (const Scenario &s : bookings) {
      SCOPED_TRACE(std::string(s.name) + (on_a_share ? ", on a FUSE mount" : ""));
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
      // The record's last close is of the descriptor that held its flock.
      const std::size_t flock_close = std::size_t(
          calls.rend() - std::find(calls.rbegin(), calls.rend(), "close j.td") - 1);
      expect_fresh_read_under_the_locks(calls, on_a_share, flock_close);

      for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("failing call " + std::to_string(i) + ": " + calls[i]);
        RecordingDisk failing;
        const int status = run_failing(s, int(i), &before, &failing);
        // The end of the text log is read only to mend it: a read that fails
        // leaves it as it is and never blocks the booking. Nothing was written
        // through the descriptor that held the flock: its close, after the
        // booking is whole, cannot undo it; nor can a lock file that is not
        // removed, which a warning names for the user to remove.
        const bool lock_left = calls[i] == "remove j.td.lock";
        if (calls[i] == "read_at j.log" || i == flock_close || lock_left) {
          EXPECT_EQ(status, 0);
          EXPECT_EQ(file("j.td"), booked_record);
          EXPECT_EQ(file("j.log"), booked_text_log);
          EXPECT_EQ(warnings_noted().find("the lock file j.td.lock could not be removed") !=
                        std::string::npos,
                    lock_left)
              << warnings_noted();
          continue;
        }
        EXPECT_EQ(status, 4);
        // The panel names the journal's file whose call failed; its lock file's, the journal.
        std::string failed_file = calls[i].substr(calls[i].find(' ') + 1);
        if (failed_file == "j.td.lock") failed_file = "j.td";
        EXPECT_NE(screen_text().find("Unable to open the file " + failed_file), std::string::npos)
            << screen_text();
        EXPECT_EQ(file("j.td"), before.record);
        EXPECT_EQ(file("j.log"), before.text_log);
        EXPECT_EQ(names_in(dir->path), before.names);
      }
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

// A lock that another process holds for ever: each run that its kind keeps out
// gives up after the lock wait (shortened here from its 30 s), reports it and
// changes nothing. An exclusive lock keeps out every run; a shared one (as an
// info in progress holds it) keeps out the runs that change the journal, and
// info reads beside it.
TEST(LockWait, ALockHeldForEverIsReportedAndNothingChanges) {
  for (const int held_kind : {LOCK_EX, LOCK_SH}) {
    SCOPED_TRACE(held_kind == LOCK_EX ? "an exclusive lock held" : "a shared lock held");
    TempDir dir;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0).with_lock_wait_ms(200));
    open_period();
    const std::string record = read_file("j.td"), text_log = read_file("j.log");
    const int held = open("j.td", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, held_kind), 0);
    struct Case {
      std::vector<std::string> args;
      std::string keys;
      int status;
      const char *shown;
    };
    const Case cases[] = {
        {{"logout", "j", "bob"}, "", 4, "Unable to open the file j.td"},
        {{"login", "j", "bob"}, "1\r2\r", 4, "Unable to open the file j.td"},
        {{"info", "j"}, "", held_kind == LOCK_EX ? 11 : 0,
         held_kind == LOCK_EX ? "Unable to open the file j.td" : "Info on j.td"},
        {{"create", "j"}, "y", 9, "Unable to create the file j.td"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.args[0]);
      const Ending e = ending_in_process(c.args, c.keys);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_NE(screen_text().find(c.shown), std::string::npos) << screen_text();
      // What the failing run's line on standard error gives as the reason.
      if (c.status != 0) {
        EXPECT_EQ(failure_text(e.why), "another run holds the lock");
      }
      EXPECT_EQ(read_file("j.td"), record);
      EXPECT_EQ(read_file("j.log"), text_log);
    }
    close(held);
    EXPECT_EQ(names_in("."), (std::set<std::string>{"j.log", "j.td"}));
  }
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
    use_test_disk(nullptr);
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

namespace {

// The guards of a failed booking's undo, each with the race or the fault that
// it stands against made to happen between two of the booking's calls: an
// undo takes back only this booking, never another run's record or another
// writer's text, and where it cannot take back the lines the record keeps the
// entry. Then the next booking numbers on, each number once.
TEST(UndoGuards, AnUndoTakesBackOnlyWhatThisBookingWrote) {
  const std::string note = "a line that someone appended\r\n";
  struct Case {
    const char *name;
    std::map<std::string, int> fail_calls;
    // What another run or writer does before the call of that record, and on
    // which occurrence of it.
    std::string occurrence_of;
    int occurrence;
    std::function<void()> meanwhile;
    int record_entries;  // the record's count after the failed login
    bool lines_stand;    // its line stays in the text log
    int reason;
    bool first = false;  // the journal's first booking, which makes its text log
  };
  const auto another_runs_record = [] {
    Data d = record_of_file("j.td");
    d.total_entrys = 4;
    d.last_entry = 0;
    write_file("j.td", record_image(d));
  };
  const auto someone_appends = [note] {
    write_file("j.log", read_file("j.log") + note);
  };
  const Case cases[] = {
      // The record's close fails once the lines are in, which releases its lock;
      // another run stopped after writing its record before the undo's reopen.
      {"another run booked on top after the lock was lost", {{"close j.td", EIO}}, "open j.td",
       3, another_runs_record, 4, true, EIO},
      {"the text log grew after this booking's lines", {{"sync j.log", EIO}}, "size j.log", 2,
       someone_appends, 3, true, EIO},
      // The text log that this booking made is not removed under the other text.
      {"the text log this booking made grew after its lines", {{"sync j.log", EIO}}, "size j.log",
       2, someone_appends, 1, true, EIO, true},
      {"the text log cannot be cut back", {{"sync j.log", ENOSPC}, {"truncate j.log", EIO}}, "", 0,
       [] {}, 3, true, ENOSPC},
      {"nothing stands in the way", {{"sync j.log", ENOSPC}}, "", 0, [] {}, 2, false, ENOSPC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0));
    if (c.first) new_journal();
    else closed_period();
    RecordingDisk disk;
    disk.fail_calls = c.fail_calls;
    int seen = 0;
    disk.before_call = [&](const std::string &call) {
      if (call == c.occurrence_of && ++seen == c.occurrence) c.meanwhile();
    };
    use_test_disk(&disk);
    clock_set(t0 + 7200);
    const Ending e = ending_in_process({"login", "j", "bob"});
    use_test_disk(nullptr);
    EXPECT_EQ(e.status(), 4);
    EXPECT_EQ(e.why.err, c.reason) << "the first failure is the reason given";
    EXPECT_EQ(record_of_file("j.td").total_entrys, c.record_entries);
    const std::string log = read_file("j.log");
    const std::string entry = c.first ? "1" : "3";
    EXPECT_EQ(log.find("    " + entry + " login   bob") != std::string::npos, c.lines_stand) << log;
    EXPECT_EQ(warnings_noted().find("entry " + entry + " stays booked") != std::string::npos,
              c.lines_stand)
        << warnings_noted();
    if (c.occurrence_of == "size j.log") {
      EXPECT_NE(log.find(note), std::string::npos) << "another writer's text stays";
    }
    clock_set(t0 + 9000);
    const bool open = record_of_file("j.td").last_entry != 0;
    ASSERT_EQ(run({open ? "logout" : "login", "j", "eve"}), 0);
    const Data d = record_of_file("j.td");
    EXPECT_EQ(entry_numbers(read_file("j.log")), numbers_up_to(d.total_entrys)) << read_file("j.log");
  }
}

// The text log's flush fails, so the booking is undone, and one more call
// fails in turn, each of those that follow (the undo's own): the run reports
// it, and whatever the undo could not take back, the next booking leaves the
// two files agreeing, each entry number used once.
TEST_F(FailureTable, ASecondFaultInTheUndoNeverLeavesANumberUsedTwice) {
  for (const Scenario &s : bookings) {
    SCOPED_TRACE(s.name);
    Before before;
    RecordingDisk first_fault;
    first_fault.fail_calls = {{"sync j.log", EIO}};
    ASSERT_EQ(run_failing(s, -1, &before, &first_fault), 4);
    const std::vector<std::string> calls = first_fault.calls;
    const std::size_t fault = index_of(calls, "sync j.log");
    ASSERT_LT(fault, calls.size());
    for (std::size_t i = fault + 1; i < calls.size(); ++i) {
      SCOPED_TRACE("and failing call " + std::to_string(i) + ": " + calls[i]);
      RecordingDisk faults;
      faults.fail_calls = {{"sync j.log", EIO}};
      EXPECT_EQ(run_failing(s, int(i), &before, &faults), 4);
      InDir in(dir->path);
      clock_set(t0 + 9000);
      const bool open = record_of_file("j.td").last_entry != 0;
      ASSERT_EQ(run({open ? "logout" : "login", "j", "eve"}), 0);
      const std::vector<long> numbers = entry_numbers(read_file("j.log"));
      EXPECT_EQ(numbers, numbers_up_to(record_of_file("j.td").total_entrys)) << read_file("j.log");
    }
  }
}

// The lines that a stopped run left out are appended and flushed before the
// booking changes the record: they tell of an entry the record already counts,
// so they stay when the booking after them fails, and the text log is never
// more than one booking behind. When they cannot be written, nothing changes.
TEST(UndoGuards, TheMendsLinesStayWhenTheBookingAfterThemFails) {
  const struct {
    const char *failing;
    bool mended;  // the text log holds the rebuilt lines after the failed run
  } cases[] = {{"sync j.log", false}, {"append j.log", false}, {"sync j.td", true},
               {"sync j.log #2", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failing);
    TempDir dir;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0));
    closed_period();
    const std::string whole = read_file("j.log"), record = read_file("j.td");
    const std::string cut = whole.substr(0, whole.find("    2 logout"));
    write_file("j.log", cut);
    RecordingDisk disk;
    disk.fail_calls = {{c.failing, EIO}};
    use_test_disk(&disk);
    clock_set(t0 + 7200);
    EXPECT_EQ(run({"login", "j", "bob"}), 4);
    use_test_disk(nullptr);
    EXPECT_EQ(read_file("j.td"), record);
    EXPECT_EQ(read_file("j.log"), c.mended ? whole : cut);
  }
}

// The text log is created exclusively, so a booking or a create knows whether
// it made the file: a link in its place whose target is not there yet, or a
// text log that another run made between the booking's first look and its
// create, is never removed when the booking or the create's title block fails.
// One that this run made is removed, and closed first: a share that uploads a
// file when it is closed would bring back one removed while it was open.
TEST(UndoGuards, OnlyATextLogThisRunMadeIsRemovedAndOnlyOnceClosed) {
  enum class Found { nothing, link, made_meanwhile };  // at the text log's name
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string keys, failing;
    Found found;
    int status;
  };
  const Case cases[] = {
      {"a booking, a link to a text log not made yet", {"login", "j", "bob"}, "", "sync j.td",
       Found::link, 4},
      {"a booking, a text log that another run made meanwhile", {"login", "j", "bob"}, "",
       "sync j.td", Found::made_meanwhile, 4},
      {"a create over a journal, a link to a text log not made yet", {"create", "j"}, "y",
       "sync j.log", Found::link, 0},
      {"a create over a journal, a text log made meanwhile", {"create", "j"}, "y", "sync j.log",
       Found::made_meanwhile, 0},
      {"a first booking whose lines fail", {"login", "j", "bob"}, "", "sync j.log", Found::nothing,
       4},
      {"a first booking whose text log's size fails", {"login", "j", "bob"}, "", "size j.log",
       Found::nothing, 4},
      {"a create over a journal whose title block fails", {"create", "j"}, "y", "sync j.log",
       Found::nothing, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, elsewhere;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0));
    new_journal();
    const std::string target = elsewhere / "history.log";
    if (c.found == Found::link) {
      ASSERT_EQ(symlink(target.c_str(), "j.log"), 0);
    }
    RecordingDisk disk;
    disk.fail_calls = {{c.failing, EIO}};
    int opens = 0;
    disk.before_call = [&](const std::string &call) {
      if (c.found == Found::made_meanwhile && call == "open j.log" && ++opens == 2)
        write_file("j.log", "");
    };
    use_test_disk(&disk);
    EXPECT_EQ(run(c.args, c.keys), c.status);
    use_test_disk(nullptr);
    if (c.found == Found::nothing) {
      const std::vector<std::string> &calls = disk.calls;
      const std::size_t removed = index_of(calls, "remove j.log");
      ASSERT_LT(removed, calls.size()) << "the text log that this run made is taken back";
      EXPECT_LT(index_of(calls, "close j.log"), removed);
      EXPECT_EQ(index_after(calls, removed, "close j.log"), calls.size()) << "closed before";
      EXPECT_FALSE(file_exists("j.log"));
      continue;
    }
    struct stat st {};
    ASSERT_EQ(lstat("j.log", &st), 0) << "the text log that this run did not make stays";
    EXPECT_EQ(S_ISLNK(st.st_mode), c.found == Found::link);
  }
}

}  // namespace

namespace {

// A run whose failure is followed by a second one in its tidying up or its
// undo: the reason that standard error gives (the ending's) is the first.
TEST(FirstCause, TheReasonGivenIsTheFirstFailure) {
  struct Case {
    const char *name;
    void (*setup)();
    std::vector<std::string> args;
    std::string keys;
    std::map<std::string, int> fail_calls;
    int status, err;
    std::string warning;
  };
  const Case cases[] = {
      {"create: the new file's flush, then its close", open_period, {"create", "j"}, "y",
       {{"sync temporary", EIO}, {"close temporary", ENOSPC}}, 9, EIO, ""},
      {"create: the title block's flush, then its undo", open_period, {"create", "j"}, "y",
       {{"sync j.log", ENOSPC}, {"truncate j.log", EIO}}, 0, 0,
       "appending its title block to j.log failed: No space left on device"},
      {"login: the text log's flush, then the record's restore", closed_period,
       {"login", "j", "bob"}, "", {{"sync j.log", ENOSPC}, {"write_at j.td #2", EIO}}, 4, ENOSPC,
       "its record could not be written back; the next booking writes its lines: Input/output "
       "error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0));
    c.setup();
    RecordingDisk disk;
    disk.fail_calls = c.fail_calls;
    clock_set(t0 + 7200);
    use_test_disk(&disk);
    const Ending e = ending_in_process(c.args, c.keys);
    use_test_disk(nullptr);
    EXPECT_EQ(e.status(), c.status);
    EXPECT_EQ(e.why.err, c.err) << failure_text(e.why);
    if (!c.warning.empty()) {
      EXPECT_NE(warnings_noted().find(c.warning), std::string::npos) << warnings_noted();
    }
  }
}

}  // namespace
