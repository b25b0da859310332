// The history stays true under races and late faults: a create never replaces a
// journal it did not ask about, a restarted login is stamped when it books, a
// create done before a late failure says so, and what the folder or the file
// system refuses is refused before anything is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

const std::string bin = shell_quoted(TESSEDA_BIN);
// The leak check cannot work in a traced process.
const std::string strace = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -qq";

std::string strace_missing() {
  return run_shell("strace -qq -o /dev/null true 2>&1; echo $?").out == "0\n"
             ? ""
             : "strace is missing or may not trace here";
}

RunResult run_in(const TempDir &dir, const std::vector<std::string> &args,
                 const std::string &input = "") {
  return run_tesseda_in(dir.path, args, input);
}

// A shell script in the folder (all of it, background jobs too); its standard output.
std::string sh_in(const TempDir &dir, const std::string &script) {
  return run_shell("cd " + shell_quoted(dir.path) + " || exit 1; " + script).out;
}

// The second create is held by strace right after its first look at proj.td
// (no journal yet); meanwhile a first create makes the journal and a login books
// into it. The held create then finds the journal: it asks, and the end of its
// input answers "n", so the login stays booked.
TEST(History, ACreateThatFindsAJournalAppearAsksAndKeepsTheLogin) {
  SKIP_WHEN(strace_missing());
  TempDir dir;
  const std::string out = sh_in(
      dir, "(" + strace + " -o trace -P proj.td -e inject=all:delay_exit=1500000:when=1 " + bin +
               " create proj </dev/null >held.out 2>held.err; echo $? >held.status) & "
               "for i in $(seq 100); do [ -s trace ] && break; sleep 0.05; done; " +
               bin + " create proj >/dev/null; echo \"first $?\"; " + bin +
               " login proj victim >/dev/null; echo \"login $?\"; wait; echo \"held $(cat held.status)\"");
  EXPECT_EQ(out, "first 0\nlogin 0\nheld 8\n");
  EXPECT_NE(read_file(dir / "held.out").find("overwrite? y/n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "held.err"),
            "tesseda: Warning !! a file of that name already exists, overwrite? y/n: the input "
            "ended before an answer, nothing was written\n");
  EXPECT_EQ(record_of_file(dir / "proj.td").total_entrys, 1);
  EXPECT_NE(read_file(dir / "proj.log").find("    1 login   victim"), std::string::npos);
}

// A login waits at its estimate question while another run logs out; answered,
// it starts over on the closed journal and books with the time it books at, so
// its line never stands before the logout's in time.
TEST(History, ALoginThatStartsOverIsStampedAfterTheLogout) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
  const std::string out = sh_in(
      dir, "mkfifo keys || exit; (" + bin + " login j bob <keys >login.out 2>&1; echo $? >login.status) & "
           "exec 3>keys; sleep 1.5; " + bin + " logout j eve >/dev/null; echo \"logout $?\"; "
           "printf '1\\r2\\r' >&3; exec 3>&-; wait; echo \"login $(cat login.status)\"");
  EXPECT_EQ(out, "logout 0\nlogin 0\n") << read_file(dir / "login.out");
  const Data d = record_of_file(dir / "j.td");
  EXPECT_EQ(d.total_entrys, 3);
  EXPECT_GE(d.l_in_time, d.l_out_time) << "the login's instant is not before the logout's";
  const std::string log = read_file(dir / "j.log");
  EXPECT_LT(log.find("    2 logout  eve"), log.find("    3 login   bob")) << log;
  EXPECT_EQ(log.find("estimated"), std::string::npos) << "the answer was dropped: " << log;
}

// A login from cron over a forgotten logout: nobody answers the estimate, so
// nothing is booked, and the cron mail says so.
TEST(History, ACronLoginOverAnOpenPeriodSaysOnStandardErrorThatNothingWasBooked) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "proj"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "proj", "Ada"}).status, 0);
  const std::string record = read_file(dir / "proj.td"), log = read_file(dir / "proj.log");
  EXPECT_EQ(sh_in(dir, bin + " login proj Ada </dev/null >/dev/null 2>err; echo $?"), "6\n");
  EXPECT_EQ(read_file(dir / "err"),
            "tesseda: Error 6 -> Can't login! No one has logged out of proj.td yet ! Enter a "
            "estimated time you spent at last login ( hrs, min ): the input ended before an "
            "answer, nothing was written\n");
  EXPECT_EQ(read_file(dir / "proj.td"), record);
  EXPECT_EQ(read_file(dir / "proj.log"), log);
}

// The folder's flush fails after the new journal took the old one's place: the
// create is done, and says so, with a warning that names the step and why.
TEST(History, ACreateDoneBeforeALateFailureSucceedsWithAWarning) {
  SKIP_WHEN(strace_missing());
  const struct {
    const char *error, *reason;
  } cases[] = {{"EIO", "Input/output error"},
               {"ENOSPC", "No space left on device"},
               {"EDQUOT", "Disk quota exceeded"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
    ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
    // The new file's flush, the text log's after the title block, the folder's.
    const std::string out = sh_in(dir, "printf y | " + strace + " -o /dev/null -e trace=fsync -e inject=fsync:error=" +
                                           c.error + ":when=3 " + bin +
                                           " create j >create.out 2>create.err; echo $?");
    EXPECT_EQ(out, "0\n");
    EXPECT_NE(read_file(dir / "create.out").find("j.td created at"), std::string::npos);
    EXPECT_EQ(read_file(dir / "create.err"),
              std::string("tesseda: warning: j.td was created, but flushing its folder to the "
                          "disk failed: ") + c.reason + "\n");
    EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, 0);
    const std::string log = read_file(dir / "j.log");
    EXPECT_NE(log.find(" Text log for j.td created ", log.find("    1 login")), std::string::npos)
        << "the new journal's title block: " << log;
  }
}

// A group's shared journal in a setgid folder, re-created by a member who does
// not own it: the new journal is the member's, in the group, with its mode.
TEST(History, AMemberOfTheGroupReCreatesTheSharedJournal) {
  RunOptions opt;
  if (getuid() != 0) GTEST_SKIP() << "a journal that another user owns needs root to make";
  SKIP_WHEN(set_unprivileged(opt));
  TempDir dir;
  const gid_t group = gid_t(opt.uid);  // the member's group, as the run gets it
  ASSERT_EQ(chown(dir.path.c_str(), 0, group), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 02770), 0);
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
  for (const char *name : {"j.td", "j.log"}) {
    ASSERT_EQ(chown((dir / name).c_str(), 0, group), 0);
    ASSERT_EQ(chmod((dir / name).c_str(), 0660), 0);
  }
  opt.dir = dir.path;
  opt.input = "y";
  const RunResult r = run_tesseda({"create", "j"}, opt);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  struct stat st {};
  ASSERT_EQ(stat((dir / "j.td").c_str(), &st), 0);
  EXPECT_EQ(int(st.st_uid), opt.uid) << "the member's: the owner may not be given away";
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, 0);
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"j.log", "j.td"}));
  chmod(dir.path.c_str(), 0755);
}

// A log name whose text log or track file name the folder cannot hold is
// refused before anything is written: no journal that no booking could use.
TEST(History, ANameTooLongForTheFolderIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  const long limit = pathconf(dir.path.c_str(), _PC_NAME_MAX);
  if (limit <= 4) GTEST_SKIP() << "the folder's file system has no name limit";
  const std::string longest(std::size_t(limit) - 4, 'a');  // a.trk and a.log just fit
  EXPECT_EQ(run_in(dir, {"create", longest}).status, 0);
  EXPECT_TRUE(file_exists(dir / (longest + ".td")));
  EXPECT_EQ(run_in(dir, {"login", longest, "ada"}).status, 0);

  TempDir other;
  const std::string too_long = longest + "b";
  const RunResult r = run_in(other, {"create", too_long});
  EXPECT_EQ(r.status, 9);
  EXPECT_NE(r.out.find("Unable to create the file"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "tesseda: Error 9 -> Unable to create the file " + too_long +
                       ".log: File name too long\n");
  EXPECT_TRUE(names_in(other.path).empty());
}

// Temporary files that killed creates left are removed by the next create in
// their folder; one that a running create holds (its lock), and names that are
// not of our making, stay.
TEST(History, ACreateRemovesTheTemporariesThatKilledCreatesLeft) {
  for (const bool over_journal : {false, true}) {
    SCOPED_TRACE(over_journal ? "create over a journal" : "create of a new journal");
    TempDir dir;
    if (over_journal) {
      ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
    }
    const std::string stale = ".tesseda-0123456789abcdef.tmp", held = ".tesseda-fedcba9876543210.tmp";
    const std::string not_ours = ".tesseda-notours.tmp";
    for (const std::string &name : {stale, held, not_ours}) write_file(dir / name, "half a journal");
    const int held_fd = open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held_fd, LOCK_EX), 0);
    EXPECT_EQ(run_in(dir, {"create", "j"}, "y").status, 0);
    close(held_fd);
    std::set<std::string> expected = {"j.td", held, not_ours};
    if (over_journal) expected.insert("j.log");
    EXPECT_EQ(names_in(dir.path), expected);
  }
}

}  // namespace
