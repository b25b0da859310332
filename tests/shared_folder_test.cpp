// A team's journal on a shared folder, through the built program. Two bindfs
// mounts of one folder play two machines: every call goes through a FUSE file
// system process, and a flock taken through one mount is never seen through
// the other, as between two machines on sshfs. Bookings through both at once
// lose nothing, with flock or without; a lock file that a killed run left is
// taken over; calls that a share lacks are done without; a mount that loses
// other machines' bookings says so; a share that goes mid-booking leaves a
// state the next booking mends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/background.h"
#include "support/bindfs_mount.h"
#include "support/eventually.h"
#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

const std::string bin = shell_quoted(TESSEDA_BIN);
const std::string strace = strace_words;
// How long a step of a run held under strace may take to show.
constexpr auto wait_bound = std::chrono::seconds(20);

// One folder served, and a bindfs mount of it for each of two machines.
struct TwoMachines {
  TempDir served, points;
  std::unique_ptr<BindfsMount> mounts[2];
  std::string why_not;
  explicit TwoMachines(const std::string &options = "") {
    why_not = bindfs_missing();
    for (int m = 0; m < 2 && why_not.empty(); ++m) {
      const std::string point = points / ("machine" + std::to_string(m));
      mkdir(point.c_str(), 0755);
      mounts[m] = std::make_unique<BindfsMount>(served.path, point, options);
      why_not = mounts[m]->why_not;
    }
  }
  const std::string &on(int machine) const { return mounts[machine]->point; }
};

// The entry number that a run's panel showed ("Total log entrys -> 7"), or 0.
long shown_number(const std::string &transcript) {
  const std::string mark = "Total log entrys        -> ";
  const std::size_t at = transcript.rfind(mark);
  return at == std::string::npos ? 0 : std::atol(transcript.c_str() + at + mark.size());
}

struct Booking {
  std::string command, name;
  int machine = 0;
  RunResult result;
};

// What a round of bookings left.
struct Tally {
  int booked = 0;          // runs that said "Entry logged"
  int lost = 0;            // entries they booked that the record does not count
  int missing = 0;         // of those runs, whose line is not in the text log
  int shown_twice = 0;     // runs that showed a number another run had shown
  int doubled = 0;         // entry numbers that the text log holds more than once
  int title_blocks = 0;
  int refused = 0;         // runs that ended otherwise than booked or "nobody logged in"
  bool counts_agree = true;  // the text log's numbers are 1 to the record's count
};

// Whether a login's line at that place follows its estimated entry: the
// estimated logout numbered one less, its period summary, an empty line (all
// of one append).
bool estimate_before(const std::string &log, std::size_t at, long n) {
  char line[64];
  std::snprintf(line, sizeof line, " %4ld logout      ** estimated time **", n - 1);
  const std::size_t estimated = log.rfind(line, at);
  return estimated != std::string::npos &&
         std::count(log.begin() + long(estimated), log.begin() + long(at), '\n') == 3;
}

Tally tally(const std::string &journal_base, const std::vector<Booking> &runs) {
  Tally t;
  const std::string log = read_file(journal_base + ".log");
  const std::vector<long> numbers = entry_numbers(log);
  std::map<long, int> in_log, shown;
  for (long n : numbers) ++in_log[n];
  for (const auto &[n, count] : in_log) t.doubled += count > 1;
  t.title_blocks = title_blocks(log);
  const long counted = record_of_file(journal_base + ".td").total_entrys;
  t.counts_agree = numbers == numbers_up_to(counted);
  long entries = 0;
  for (const Booking &b : runs) {
    if (b.result.status == 7 && b.command == "logout") continue;
    if (b.result.status != 0) {
      ++t.refused;
      continue;
    }
    ++t.booked;
    const long n = shown_number(b.result.out);
    if (++shown[n] > 1) ++t.shown_twice;
    char line[64];
    std::snprintf(line, sizeof line, " %4ld %-7s %s", n, b.command.c_str(), b.name.c_str());
    const std::size_t at = log.find(line);
    t.missing += at == std::string::npos;
    entries += 1 + (at != std::string::npos && estimate_before(log, at, n));
  }
  t.lost = int(std::max(0L, entries - counted));
  return t;
}

// Rounds of bookings, each on a new journal: half of them through each
// machine at once, logins and logouts mixed; every run that books is in the
// journal, under a number of its own, the text log in step with the record.
void book_at_once(const TwoMachines &m, int rounds, int runs_a_round, const std::string &program) {
  const std::string answers = estimate_answers(40);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string number = std::to_string(round);
    const std::string journal = "j" + number;
    ASSERT_EQ(run_tesseda_in(m.on(0), {"create", journal}).status, 0);
    std::mt19937 random(unsigned(round + 1));
    std::vector<Booking> runs{std::size_t(runs_a_round)};
    for (int i = 0; i < runs_a_round; ++i) {
      Booking &b = runs[std::size_t(i)];
      b.machine = i % 2;
      b.command = random() % 2 ? "login" : "logout";
      const std::string round_number = std::to_string(round), run_number = std::to_string(i);
      b.name = "r" + round_number + "u" + run_number;
    }
    std::vector<std::thread> threads;
    for (Booking &b : runs)
      threads.emplace_back([&] {
        b.result = run_tesseda_in(m.on(b.machine), {b.command, journal, b.name}, answers, program);
      });
    for (std::thread &t : threads) t.join();
    const Tally t = tally(m.served / journal, runs);
    EXPECT_EQ(t.refused, 0);
    EXPECT_EQ(t.lost, 0) << read_file(m.served / (journal + ".log"));
    EXPECT_EQ(t.missing, 0) << read_file(m.served / (journal + ".log"));
    EXPECT_EQ(t.shown_twice, 0);
    EXPECT_EQ(t.doubled, 0);
    EXPECT_EQ(t.title_blocks, t.booked > 0 ? 1 : 0);
    EXPECT_TRUE(t.counts_agree) << read_file(m.served / (journal + ".log"));
    EXPECT_FALSE(file_exists(m.served / (journal + ".td.lock")));
    for (const Booking &b : runs)
      if (t.refused > 0 && b.result.status != 0) ADD_FAILURE() << b.result.out << b.result.err;
  }
}

TEST(SharedFolder, BookingsThroughTwoMachinesAtOnceLoseNothing) {
  TwoMachines m;
  SKIP_WHEN(m.why_not);
  book_at_once(m, 20, 16, "");
}

// Where the host has no flock at all (every flock fails with ENOLCK), the lock
// file alone keeps the runs of both machines apart.
TEST(SharedFolder, WithoutFlockTheLockFileAloneKeepsBookingsApart) {
  SKIP_WHEN(strace_missing());
  TwoMachines m;
  SKIP_WHEN(m.why_not);
  TempDir tools;
  const std::string program = tools / "without-flock";
  write_file(program, "#!/bin/sh\n" + strace +
                          " -f --seccomp-bpf -o /dev/null -e trace=flock"
                          " -e inject=flock:error=ENOLCK " + bin + " \"$@\"\n");
  chmod(program.c_str(), 0755);
  book_at_once(m, 20, 16, program);
}

// A logout on one machine is killed while it holds the lock file: its record
// is written, its line is not. A login on the other machine finds the lock
// file of a gone run of this host, takes it over, writes the killed run's line
// and its own.
TEST(SharedFolder, ALockFileThatAKilledRunLeftIsTakenOver) {
  SKIP_WHEN(strace_missing());
  TwoMachines m;
  SKIP_WHEN(m.why_not);
  TempDir results;
  ASSERT_EQ(run_tesseda_in(m.on(0), {"create", "j"}).status, 0);
  ASSERT_EQ(run_tesseda_in(m.on(0), {"login", "j", "ada"}).status, 0);
  const std::string pid_file = results / "pid";
  // The run's first flush, the record's, waits; the inner shell becomes the program.
  Background held("cd " + shell_quoted(m.on(0)) + " && " + strace + " -o /dev/null -e trace=fsync"
                  " -e inject=fsync:delay_enter=30000000:when=1 sh -c " +
                  shell_quoted("echo $$ >" + shell_quoted(pid_file) + "; exec " + bin +
                               " logout j bob") +
                  " </dev/null >/dev/null 2>&1");
  ASSERT_TRUE(eventually([&] {
    return file_exists(m.served / "j.td.lock") && record_of_file(m.served / "j.td").total_entrys == 2;
  }, wait_bound));
  const pid_t program = std::atoi(read_file(pid_file).c_str());
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGKILL), 0);
  held.stop();  // strace, which would otherwise sleep out its delay
  ASSERT_TRUE(file_exists(m.served / "j.td.lock")) << "the killed run left its lock file";
  const RunResult r = run_tesseda_in(m.on(1), {"login", "j", "eve"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string log = read_file(m.served / "j.log");
  EXPECT_EQ(entry_numbers(log), numbers_up_to(3)) << log;
  EXPECT_NE(log.find("    2 logout  bob"), std::string::npos) << log;
  EXPECT_NE(log.find("    3 login   eve"), std::string::npos) << log;
  EXPECT_FALSE(file_exists(m.served / "j.td.lock"));
}

// As on rclone: the no-replace rename fails with EINVAL and the link with EIO.
// create makes the journal whole under its own name all the same, and leaves
// nothing else; the other machine books into it.
TEST(SharedFolder, WithoutANoReplaceRenameOrALinkCreateMakesAWholeJournal) {
  SKIP_WHEN(strace_missing());
  TwoMachines m;
  SKIP_WHEN(m.why_not);
  const std::string out = sh_in(m.on(0), strace + " -f -o /dev/null -e trace=renameat2,link,linkat"
                                " -e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EIO " +
                                bin + " create j </dev/null >/dev/null; echo $?");
  EXPECT_EQ(out, "0\n");
  EXPECT_EQ(names_in(m.served.path), std::set<std::string>{"j.td"});
  EXPECT_EQ(read_file(m.served / "j.td").size(), 400u);
  EXPECT_EQ(run_tesseda_in(m.on(1), {"info", "j"}).status, 0);
  EXPECT_EQ(run_tesseda_in(m.on(1), {"login", "j", "ada"}).status, 0);
  EXPECT_EQ(record_of_file(m.served / "j.td").total_entrys, 1);
}

// The text log's exclusive create answered with EPERM (as sshfs answers for a
// name that exists) while another machine's run has just made it: the booking
// goes on in that text log. The same EPERM where no text log is there is a
// failure, reported, and nothing is booked.
TEST(SharedFolder, AnExclusiveCreateRefusedWithEpermOnANameNowThereCountsAsExists) {
  SKIP_WHEN(strace_missing());
  for (const bool made_meanwhile : {true, false}) {
    SCOPED_TRACE(made_meanwhile ? "another run made the text log" : "no text log");
    TempDir dir;
    ASSERT_EQ(run_tesseda_in(dir.path, {"create", "j"}).status, 0);
    const std::string record = read_file(dir / "j.td");
    // The second open of j.log, the exclusive create, waits 2 s, then fails.
    Background run("cd " + shell_quoted(dir.path) + " && " + strace +
                   " -o trace -P j.log -e trace=openat"
                   " -e inject=openat:error=EPERM:delay_enter=2000000:when=2 " +
                   bin + " login j ada </dev/null >out 2>err");
    ASSERT_TRUE(eventually([&] { return read_file(dir / "trace").find("j.log") != std::string::npos; },
                           wait_bound));
    if (made_meanwhile) write_file(dir / "j.log", "");
    EXPECT_EQ(run.wait(), made_meanwhile ? 0 : 4) << read_file(dir / "out");
    if (made_meanwhile) {
      EXPECT_EQ(record_of_file(dir / "j.td").total_entrys, 1);
      EXPECT_EQ(entry_numbers(read_file(dir / "j.log")), numbers_up_to(1));
      EXPECT_EQ(title_blocks(read_file(dir / "j.log")), 1);
    } else {
      EXPECT_EQ(read_file(dir / "err"),
                "tesseda: Error 4:11 -> Unable to open the file j.log: Operation not permitted\n");
      EXPECT_EQ(read_file(dir / "j.td"), record);
      EXPECT_FALSE(file_exists(dir / "j.log"));
    }
  }
}

// On a mount named rclone, which uploads whole files and keeps no lock across
// machines, each run that changes the journal says once that other machines'
// bookings can be lost there, and books; info says nothing. A plain FUSE
// mount says nothing.
TEST(SharedFolder, AMountThatLosesOtherMachinesBookingsIsNamedOnceARun) {
  SKIP_WHEN(bindfs_missing());
  const std::string warning =
      "tesseda: warning: j.td is on a fuse.rclone mount, which uploads whole files and keeps no "
      "lock across machines: bookings made there from other machines can be lost\n";
  for (const char *options : {"subtype=rclone", ""}) {
    SCOPED_TRACE(*options ? options : "bindfs as it is");
    MountedFolder share(options);
    SKIP_WHEN(share.mount.why_not);
    const std::string said = *options ? warning : "";
    const struct {
      std::vector<std::string> args;
      std::string err;
    } runs[] = {{{"create", "j"}, said},       {{"login", "j", "ada"}, said},
                {{"info", "j"}, ""},           {{"login", "j", "bob"}, said},
                {{"logout", "j", "bob"}, said}, {{"create", "j"}, said}};
    for (const auto &run : runs) {
      SCOPED_TRACE(run.args[0]);
      const RunResult r = run_tesseda_in(share.point, run.args, "0\r5\ry");
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.err, run.err);
    }
    EXPECT_EQ(record_of_file(share.served / "j.td").total_entrys, 0);
    EXPECT_EQ(entry_numbers(read_file(share.served / "j.log")), (std::vector<long>{1, 2, 3, 4}));
  }
}

// The share goes (its FUSE connection is cut) while a login's lines are on
// their way to the text log: the run ends with status 4 and says why and what
// stays booked. The other machine then finds the gone run's lock file, takes
// it over, writes the lost line from the record and books: nothing lost,
// nothing doubled.
TEST(SharedFolder, AShareThatGoesMidBookingLosesNothing) {
  SKIP_WHEN(strace_missing());
  if (getuid() != 0) GTEST_SKIP() << "cutting a FUSE connection (umount -f) needs root";
  TwoMachines m;
  SKIP_WHEN(m.why_not);
  TempDir results;
  ASSERT_EQ(run_tesseda_in(m.on(0), {"create", "j"}).status, 0);
  ASSERT_EQ(run_tesseda_in(m.on(0), {"login", "j", "ada"}).status, 0);
  ASSERT_EQ(run_tesseda_in(m.on(0), {"logout", "j", "ada"}).status, 0);
  const std::string err = results / "err";
  Background held("cd " + shell_quoted(m.on(0)) + " && " + strace + " -o " +
                  shell_quoted(results / "trace") + " -P \"$PWD/j.log\" -e trace=write" +
                  " -e inject=write:delay_enter=2000000:when=1 " + bin + " login j bob </dev/null >" +
                  shell_quoted(results / "out") + " 2>" + shell_quoted(err));
  ASSERT_TRUE(eventually([&] { return record_of_file(m.served / "j.td").total_entrys == 3; }, wait_bound));
  // A forced unmount cuts the FUSE connection at once; the mount itself stays
  // while the run holds files in it, and umount says it is busy (status 32).
  const ShellResult cut = run_shell("umount -f " + shell_quoted(m.on(0)) + " 2>&1");
  if (cut.status != 0) {
    ASSERT_EQ(cut.status, 32) << cut.out;
    ASSERT_NE(cut.out.find("target is busy"), std::string::npos) << cut.out;
    struct stat st;
    ASSERT_NE(stat(m.on(0).c_str(), &st), 0) << "the connection is cut";
    ASSERT_EQ(errno, ENOTCONN) << "the connection is cut";
  }
  EXPECT_EQ(held.wait(), 4) << read_file(results / "out");
  const std::string said = read_file(err);
  EXPECT_EQ(said.find("tesseda: Error 4:11 -> Unable to open the file j.log: Transport endpoint is "
                      "not connected\n"),
            0u)
      << said;
  EXPECT_NE(said.find("tesseda: warning: entry 3 stays"), std::string::npos) << said;
  const RunResult r = run_tesseda_in(m.on(1), {"logout", "j", "eve"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = read_file(m.served / "j.log");
  EXPECT_EQ(entry_numbers(log), numbers_up_to(4)) << log;
  EXPECT_EQ(record_of_file(m.served / "j.td").total_entrys, 4);
  EXPECT_FALSE(file_exists(m.served / "j.td.lock"));
}

}  // namespace

namespace {

// The descriptors that each exclusive flock of a trace was taken on, by the
// flags they were opened with (an exclusive flock on NFS needs a descriptor
// opened for writing).
std::vector<std::string> exclusive_flock_opens(const std::string &trace) {
  std::map<std::string, std::string> opened;  // descriptor: its open's flags
  std::vector<std::string> flags;
  for (const std::string &line : text_lines(trace)) {
    const std::size_t result = line.rfind(" = ");
    if (line.rfind("openat(", 0) == 0 && result != std::string::npos) {
      const std::size_t from = line.find(", O_") + 2;
      opened[line.substr(result + 3)] = line.substr(from, line.find_first_of(",)", from) - from);
    }
    if (line.rfind("flock(", 0) == 0 && line.find("LOCK_EX") != std::string::npos)
      flags.push_back(opened[line.substr(6, line.find(',') - 6)]);
  }
  return flags;
}

TEST(SharedFolder, ExclusiveFlocksAreTakenOnDescriptorsOpenedForWriting) {
  SKIP_WHEN(strace_missing());
  TempDir dir;
  ASSERT_EQ(run_tesseda_in(dir.path, {"create", "j"}).status, 0);
  for (const char *command : {"login j ada", "login j bob", "logout j bob", "create j"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(sh_in(dir.path, strace + " -o trace -e trace=openat,flock " + bin + " " + command +
                                  " </dev/null >/dev/null 2>&1 <<EOF\n0\r5\ry\nEOF\necho $?"),
              "0\n");
    const std::vector<std::string> flags = exclusive_flock_opens(read_file(dir / "trace"));
    EXPECT_FALSE(flags.empty());
    for (const std::string &f : flags) EXPECT_TRUE(f.find("O_RDWR") == 0 || f.find("O_WRONLY") == 0) << f;
  }
}

// A host where flock fails outright (ENOLCK, EOPNOTSUPP, ENOSYS): bookings and
// creates keep out one another by the lock file alone, which goes again; info
// reads without a lock. A flock that fails otherwise is a lock that cannot be
// had, and the line says so rather than the host's word alone.
TEST(SharedFolder, AHostWithoutFlockBooksByTheLockFileAlone) {
  SKIP_WHEN(strace_missing());
  for (const char *err : {"ENOLCK", "EOPNOTSUPP", "ENOSYS"}) {
    SCOPED_TRACE(err);
    TempDir dir;
    const std::string without = strace + " -o /dev/null -e trace=flock -e inject=flock:error=" + err + " " + bin;
    EXPECT_EQ(sh_in(dir.path, without + " create j </dev/null >/dev/null; echo $?; " + without +
                                  " login j ada >/dev/null; echo $?; " + without +
                                  " info j >/dev/null; echo $?; printf '0\\r5\\ry' | " + without +
                                  " login j bob >/dev/null; echo $?; " + without +
                                  " create j >/dev/null <<EOF\ny\nEOF\necho $?"),
              "0\n0\n0\n0\n0\n");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"j.log", "j.td"}));
    EXPECT_EQ(entry_numbers(read_file(dir / "j.log")), numbers_up_to(3));
  }
  TempDir dir;
  ASSERT_EQ(run_tesseda_in(dir.path, {"create", "j"}).status, 0);
  const std::string broken = strace + " -o /dev/null -e trace=flock -e inject=flock:error=EIO " + bin;
  EXPECT_EQ(sh_in(dir.path, broken + " login j ada </dev/null >/dev/null 2>err; echo $?; cat err; " +
                                broken + " info j </dev/null >/dev/null 2>err; echo $?; cat err"),
            "4\ntesseda: Error 4:11 -> Unable to open the file j.td: its lock cannot be taken: "
            "Input/output error\n11\ntesseda: Error 4:11 -> Unable to open the file j.td: its lock "
            "cannot be taken: Input/output error\n");
}

}  // namespace
