// A journal in a folder where a flock may not reach every machine, in-process:
// the lock file beside it waited for and named, a record half-written by
// another machine read again, a new journal written whole under its own name
// where no call puts one in place, temporaries closed before they go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/error_line.h"
#include "platform/failure_reason.h"
#include "platform/lock_file.h"
#include "support/bindfs_mount.h"
#include "support/in_dir.h"
#include "support/in_process.h"
#include "support/journal_record.h"
#include "support/recording_disk.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace {

constexpr std::time_t t0 = 825675630;  // 1996-03-01 10:20:30 UTC
const FolderShare fuse_folder{false, false, "fuse.sshfs"};

int run(std::vector<std::string> args, const std::string &keys = "") {
  return run_in_process(std::move(args), keys);
}

std::size_t index_of_prefix(const std::vector<std::string> &calls, const std::string &prefix) {
  return std::size_t(std::find_if(calls.begin(), calls.end(),
                                  [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }) -
                     calls.begin());
}

// An info that meets a record half-written by a booking on another machine
// (its first read fails the check, the booking is whole by the second): where
// the shared lock may not keep that booking out, it reads again and shows the
// journal; where a flock reaches every client, what fails the check is
// corrupt at once.
TEST(ShareLocking, AHalfWrittenRecordIsReadAgainOnlyWhereTheLockMayMissItsWriter) {
  for (const bool on_a_share : {true, false}) {
    SCOPED_TRACE(on_a_share ? "on a FUSE mount" : "on a local folder");
    TempDir dir;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0));
    ASSERT_EQ(run({"create", "j"}), 0);
    const std::string whole = read_file("j.td");
    std::string torn = whole;
    torn[200] ^= 1;
    RecordingDisk disk;
    if (on_a_share) disk.share = fuse_folder;
    int reads = 0;
    disk.before_call = [&](const std::string &call) {
      if (call == "read_at j.td") write_file("j.td", ++reads == 1 ? torn : whole);
    };
    use_test_disk(&disk);
    EXPECT_EQ(run({"info", "j"}), on_a_share ? 0 : 12);
    use_test_disk(nullptr);
    EXPECT_EQ(reads, on_a_share ? 2 : 1);
    EXPECT_EQ(std::count(disk.calls.begin(), disk.calls.end(), "open j.td"), reads)
        << "each read again through a file opened again, past a cache";
  }
}

// The same record that stays corrupt on a share is reported as corrupt after
// its rereads, and nothing is written.
TEST(ShareLocking, ARecordThatStaysCorruptOnAShareIsReportedAfterItsRereads) {
  TempDir dir;
  InDir in(dir.path);
  set_up_test_context(TestContext().with_clock(t0));
  ASSERT_EQ(run({"create", "j"}), 0);
  std::string image = read_file("j.td");
  image[200] ^= 1;
  write_file("j.td", image);
  RecordingDisk disk;
  disk.share = fuse_folder;
  use_test_disk(&disk);
  EXPECT_EQ(run({"info", "j"}), 12);
  EXPECT_EQ(run({"login", "j", "ada"}), 5);
  use_test_disk(nullptr);
  EXPECT_EQ(read_file("j.td"), image);
  EXPECT_FALSE(file_exists("j.log"));
  EXPECT_FALSE(file_exists("j.td.lock"));
}

// Where neither a no-replace rename nor a link can put a new journal in place,
// it is made under its own name, exclusively, under its lock file and its
// flock, written whole and flushed before either is given up: what a booking
// can open is whole. A failure on the way leaves no journal, no lock file and
// no temporary; once it is whole, what fails is a warning.
TEST(ShareLocking, ANewJournalWithoutAnExclusiveRenameIsWrittenWholeUnderItsName) {
  std::string normal_image;
  {
    TempDir dir;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0));
    ASSERT_EQ(run({"create", "j"}), 0);
    normal_image = read_file("j.td");
  }
  const auto create_in_place = [&](int fail_at, RecordingDisk *disk, std::set<std::string> *names) {
    TempDir dir;
    InDir in(dir.path);
    set_up_test_context(TestContext().with_clock(t0));
    disk->fail_calls = {{"replace j.td", failure_no_exclusive_place}};
    disk->fail_at = fail_at;
    use_test_disk(disk);
    const int status = run({"create", "j"});
    use_test_disk(nullptr);
    *names = names_in(".");
    if (names->count("j.td")) {
      EXPECT_EQ(read_file("j.td"), normal_image);
    }
    return status;
  };
  RecordingDisk whole;
  std::set<std::string> names;
  ASSERT_EQ(create_in_place(-1, &whole, &names), 0);
  EXPECT_EQ(names, std::set<std::string>{"j.td"});
  const std::vector<std::string> &calls = whole.calls;
  const std::size_t replace = index_of(calls, "replace j.td");
  const std::size_t made = index_after(calls, replace, "open j.td");
  ASSERT_LT(made, calls.size());
  EXPECT_LT(index_of(calls, "open j.td.lock"), made);
  EXPECT_LT(made, index_of(calls, "lock j.td"));
  EXPECT_LT(index_of(calls, "lock j.td"), index_of(calls, "write_at j.td"));
  EXPECT_LT(index_of(calls, "write_at j.td"), index_of(calls, "sync j.td"));
  EXPECT_LT(index_of(calls, "sync j.td"), index_of(calls, "remove j.td.lock"));
  EXPECT_LT(index_of(calls, "remove j.td.lock"), index_of(calls, "close j.td"));
  const std::size_t written = index_of(calls, "sync j.td");
  for (std::size_t i = replace + 1; i < calls.size(); ++i) {
    SCOPED_TRACE("failing call " + std::to_string(i) + ": " + calls[i]);
    RecordingDisk failing;
    const int status = create_in_place(int(i), &failing, &names);
    const bool done = i > written;
    EXPECT_EQ(status, done ? 0 : 9) << screen_text();
    std::set<std::string> left;
    if (done) left = {"j.td"};
    // A lock file that cannot be removed stays, and a warning names it.
    if (calls[i] == "remove j.td.lock") left.insert("j.td.lock");
    EXPECT_EQ(names, left);
  }
}

// A journal that another machine makes meanwhile is found at the exclusive
// create and never written over: the create asks, and the end of input says n.
TEST(ShareLocking, AJournalMadeMeanwhileIsFoundByTheExclusiveCreate) {
  TempDir dir;
  InDir in(dir.path);
  set_up_test_context(TestContext().with_clock(t0));
  RecordingDisk disk;
  disk.fail_calls = {{"replace j.td", failure_no_exclusive_place}};
  int opens = 0;
  disk.before_call = [&](const std::string &call) {
    if (call == "open j.td" && ++opens == 2) write_file("j.td", "another machine's journal");
  };
  use_test_disk(&disk);
  EXPECT_EQ(run({"create", "j"}), 8);
  use_test_disk(nullptr);
  EXPECT_NE(screen_text().find("overwrite? y/n"), std::string::npos) << screen_text();
  EXPECT_EQ(read_file("j.td"), "another machine's journal");
  EXPECT_EQ(names_in("."), std::set<std::string>{"j.td"});
}

// On real FUSE mounts, one as it is and one that calls itself ext4: a lock
// file that another machine holds keeps every booking and create out for the
// wait, then the message names it, its owner and its age and says what to
// do; info reads beside it. Once it is gone, the booking goes through.
TEST(ShareLocking, AnotherMachinesLockFileIsWaitedForThenNamed) {
  SKIP_WHEN(bindfs_missing());
  for (const char *options : {"", "subtype=ext4"}) {
    SCOPED_TRACE(*options ? options : "bindfs as it is");
    MountedFolder share(options);
    SKIP_WHEN(share.mount.why_not);
    const TempDir &served = share.served;
    InDir in(share.point);
    set_up_test_context(TestContext().with_clock(t0).with_lock_wait_ms(300));
    ASSERT_EQ(run({"create", "j"}), 0);
    ASSERT_EQ(run({"login", "j", "ada"}), 0);
    const std::string record = read_file("j.td"), text_log = read_file("j.log");
    LockOwner other = this_run(real_journal_disk());
    other.host = "elsewhere";
    other.pid = 4242;
    other.since = (long long)std::time(nullptr) - 3600;
    write_file(served / "j.td.lock", lock_file_text(other));
    const struct {
      std::vector<std::string> args;
      std::string keys;
      int status;
      const char *shown;
    } cases[] = {
        {{"logout", "j", "bob"}, "", 4, "Unable to open the file j.td"},
        {{"login", "j", "bob"}, "1\r2\r", 4, "Unable to open the file j.td"},
        {{"create", "j"}, "y", 9, "Unable to create the file j.td"},
        {{"info", "j"}, "", 0, "Info on j.td"},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.args[0]);
      const Ending e = ending_in_process(c.args, c.keys);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_NE(screen_text().find(c.shown), std::string::npos) << screen_text();
      if (c.status != 0) {
        const std::string told = failure_text(e.why);
        EXPECT_EQ(told.find("its lock file j.td.lock is held by process 4242 on elsewhere since "), 0u)
            << told;
        EXPECT_TRUE(std::regex_search(told, std::regex(R"(\(360[0-2] s\): if no run is active there, remove it$)")))
            << told;
      }
      EXPECT_EQ(read_file("j.td"), record);
      EXPECT_EQ(read_file("j.log"), text_log);
    }
    std::remove((served / "j.td.lock").c_str());
    EXPECT_EQ(run({"logout", "j", "bob"}), 0);
    EXPECT_EQ(record_of_file(served / "j.td").total_entrys, 2);
    EXPECT_EQ(names_in(served.path), (std::set<std::string>{"j.log", "j.td"}));
  }
}

// On a FUSE mount a new file cannot be unnamed, so create writes a named
// temporary: it is closed before it is removed, whether the create failed or
// linked it into place (a share that uploads a file when it is closed would
// bring one removed while open back).
TEST(ShareLocking, ANamedTemporaryIsClosedBeforeItIsRemoved) {
  SKIP_WHEN(bindfs_missing());
  MountedFolder share;
  SKIP_WHEN(share.mount.why_not);
  InDir in(share.point);
  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "the create fails" : "the create is done");
    set_up_test_context(TestContext().with_clock(t0));
    RecordingDisk disk;
    if (failing) disk.fail_calls = {{"replace j.td", EIO}};
    use_test_disk(&disk);
    EXPECT_EQ(run({"create", "j"}), failing ? 9 : 0);
    use_test_disk(nullptr);
    const std::size_t removed = index_of_prefix(disk.calls, "remove .tesseda-");
    ASSERT_LT(removed, disk.calls.size()) << "a named temporary";
    EXPECT_LT(index_of(disk.calls, "close temporary"), removed);
    EXPECT_EQ(names_in(share.served.path),
              failing ? std::set<std::string>{} : std::set<std::string>{"j.td"});
  }
}

}  // namespace
