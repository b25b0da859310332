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
const std::string strace = strace_words;

RunResult run_in(const TempDir &dir, const std::vector<std::string> &args,
                 const std::string &input = "") {
  return run_tesseda_in(dir.path, args, input);
}

// The second create is held by strace right after its first look at proj.td
// (no journal yet); meanwhile a first create makes the journal and a login books
// into it. The held create then finds the journal: it asks, and the end of its
// input answers "n", so the login stays booked.
TEST(History, ACreateThatFindsAJournalAppearAsksAndKeepsTheLogin) {
  SKIP_WHEN(strace_missing());
  TempDir dir;
  const std::string out = sh_in(
      dir.path, "(" + strace + " -o trace -P proj.td -e inject=all:delay_exit=1500000:when=1 " + bin +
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

// A shell function for the scripts below: waits (at most 10 s) until the run
// of that process id waits for a key, which it does in poll; false if it never
// does.
const std::string waits_for_a_key =
    "waits_for_a_key() { for i in $(seq 500); do "
    "grep -q poll /proc/$1/wchan 2>/dev/null && return 0; sleep 0.02; done; return 1; }; ";

// A login waits at its estimate question while another run logs out; answered,
// it starts over on the closed journal and books with the time it books at, so
// its line never stands before the logout's in time.
TEST(History, ALoginThatStartsOverIsStampedAfterTheLogout) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
  const std::string out = sh_in(
      dir.path, waits_for_a_key + "mkfifo keys || exit; " + bin + " login j bob <keys >login.out 2>&1 & "
           "login=$!; exec 3>keys; waits_for_a_key $login || echo 'not asked'; " + bin +
           " logout j eve >/dev/null; echo \"logout $?\"; "
           "printf '1\\r2\\r' >&3; exec 3>&-; wait $login; echo \"login $?\"");
  EXPECT_EQ(out, "logout 0\nlogin 0\n") << read_file(dir / "login.out");
  const Data d = record_of_file(dir / "j.td");
  EXPECT_EQ(d.total_entrys, 3);
  EXPECT_GE(d.l_in_time, d.l_out_time) << "the login's instant is not before the logout's";
  const std::string log = read_file(dir / "j.log");
  EXPECT_LT(log.find("    2 logout  eve"), log.find("    3 login   bob")) << log;
  EXPECT_EQ(log.find("estimated"), std::string::npos) << "the answer was dropped: " << log;
}

// Two logins wait at the estimate question of one open period; the first is
// answered and books it, opening a period of its own. The second's answer was
// given for a period that is closed now: it is dropped, and the second login
// asks again (its input then ends: nothing more is booked).
TEST(History, TwoLoginsAtOneEstimateQuestionBookItOnce) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
  const std::string out = sh_in(
      dir.path, waits_for_a_key + "mkfifo keys1 keys2 || exit; " + bin +
               " login j bob <keys1 >bob.out 2>&1 & bob=$!; " + bin +
               " login j cat <keys2 >cat.out 2>&1 & cat=$!; exec 3>keys1 4>keys2; "
               "waits_for_a_key $bob && waits_for_a_key $cat || echo 'not both asked'; "
               "printf '1\\r2\\r' >&3; exec 3>&-; wait $bob; echo \"bob $?\"; "
               "printf '9\\r9\\r' >&4; exec 4>&-; wait $cat; echo \"cat $?\"");
  EXPECT_EQ(out, "bob 0\ncat 6\n") << read_file(dir / "cat.out");
  EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, 3);
  const std::string log = read_file(dir / "j.log");
  EXPECT_NE(log.find("    2 logout      ** estimated time **"), std::string::npos) << log;
  EXPECT_NE(log.find("Time this entry 01:02:00"), std::string::npos) << log;
  EXPECT_EQ(log.find("Time this entry 09:09:00"), std::string::npos) << log;
  EXPECT_NE(log.find("    3 login   bob"), std::string::npos) << log;
  const std::string asked = read_file(dir / "cat.out");
  EXPECT_NE(asked.find("( hrs, min )", asked.find("( hrs, min )") + 1), std::string::npos)
      << "asked again: " << asked;
}

// A booking holds its exclusive lock until its text log lines are appended: a
// logout held by strace at its append, its record already rewritten, keeps the
// next login waiting, so the login's line follows the logout's and no line is
// written twice.
TEST(History, ABookingHoldsItsLockUntilItsLinesAreAppended) {
  SKIP_WHEN(strace_missing());
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
  // The record's entry count, a 16-bit number 16 bytes into it, reaches 2.
  const std::string wait_for_the_record =
      "for i in $(seq 500); do [ \"$(od -An -tu2 -j16 -N2 j.td | tr -d ' ')\" = 2 ] && break; "
      "sleep 0.01; done; ";
  const std::string out = sh_in(
      dir.path, strace + " -qqq -o /dev/null -P \"$PWD/j.log\" -e inject=write:delay_enter=2000000 " +
               bin + " logout j ada >/dev/null 2>&1 & held=$!; " + wait_for_the_record +
               bin + " login j bob >/dev/null 2>&1; echo \"login $?\"; "
               "wait $held; echo \"logout $?\"");
  EXPECT_EQ(out, "login 0\nlogout 0\n");
  const std::string log = read_file(dir / "j.log");
  const std::size_t logout = log.find("    2 logout  ada"), login = log.find("    3 login   bob");
  EXPECT_NE(logout, std::string::npos) << log;
  EXPECT_LT(logout, login) << log;
  EXPECT_EQ(log.find("    2 logout", logout + 1), std::string::npos) << log;
  EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, 3);
}

// A login from cron over a forgotten logout: nobody answers the estimate, so
// nothing is booked, and the cron mail says so.
TEST(History, ACronLoginOverAnOpenPeriodSaysOnStandardErrorThatNothingWasBooked) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "proj"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "proj", "Ada"}).status, 0);
  const std::string record = read_file(dir / "proj.td"), log = read_file(dir / "proj.log");
  EXPECT_EQ(sh_in(dir.path, bin + " login proj Ada </dev/null >/dev/null 2>err; echo $?"), "6\n");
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
    const std::string out = sh_in(dir.path, "printf y | " + strace + " -o /dev/null -e trace=fsync -e inject=fsync:error=" +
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

// create over a journal as an ordinary user who may write the folder and the
// journal, for the user's own journal and another's, in and outside a setgid
// folder: the owner and the group are kept where the run may set them; else the
// new journal is the user's, with the group it was made with (the user's, or
// the setgid folder's), and the old one's mode. A group's shared journal can so
// be re-created by any member, and one of a group the user is not in too.
TEST(History, ACreateOverAJournalKeepsItsOwnerAndGroupWhereTheUserMay) {
  RunOptions opt;
  if (getuid() != 0) GTEST_SKIP() << "a journal that another user or group owns needs root to make";
  SKIP_WHEN(set_unprivileged(opt));
  const int user = opt.uid;  // whose group, as the run gets it, is its number too
  const int member_of = 4242, not_member_of = 4343;
  const struct {
    const char *name;
    int folder_group;  // -1: a folder without setgid
    int owner, group;  // the journal's before (-1 owner: the user)
    std::vector<int> groups;  // the user's supplementary groups
    int new_group;     // the new journal's
  } cases[] = {
      {"the user's own, in a group of the user's", -1, -1, member_of, {member_of}, member_of},
      {"the user's own, in a group not the user's", -1, -1, not_member_of, {}, user},
      {"another's, in a group of the user's", -1, 0, member_of, {member_of}, member_of},
      {"another's, in a group not the user's", -1, 0, not_member_of, {}, user},
      {"another's, in the group of a setgid folder", user, 0, user, {}, user},
      {"another's, in a group not the user's, in a setgid folder", member_of, 0, not_member_of, {},
       member_of},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(run_in(dir, {"create", "j"}).status, 0);
    ASSERT_EQ(run_in(dir, {"login", "j", "ada"}).status, 0);
    ASSERT_EQ(chown(dir.path.c_str(), 0, gid_t(c.folder_group < 0 ? 0 : c.folder_group)), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), c.folder_group < 0 ? 0777 : 02777), 0);
    ASSERT_EQ(chown((dir / "j.td").c_str(), uid_t(c.owner < 0 ? user : c.owner), gid_t(c.group)), 0);
    ASSERT_EQ(chmod((dir / "j.td").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "j.log").c_str(), 0666), 0);
    RunOptions as_user = opt;
    as_user.dir = dir.path;
    as_user.input = "y";
    as_user.groups = c.groups;
    const RunResult r = run_tesseda({"create", "j"}, as_user);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    struct stat st {};
    ASSERT_EQ(stat((dir / "j.td").c_str(), &st), 0);
    EXPECT_EQ(int(st.st_uid), user) << "the user's: an owner is never given away";
    EXPECT_EQ(int(st.st_gid), c.new_group);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, 0);
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"j.log", "j.td"}));
    chmod(dir.path.c_str(), 0755);
  }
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
