#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/disk.h"
#include "platform/scan_settings.h"

#include "support/bindfs_mount.h"
#include "support/in_dir.h"
#include "support/recording_disk.h"
#include "support/recording_scan_disk.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "support/track_scan.h"
#include "tesseda/tesseda.h"
#include "tesseda/tsfs.h"

namespace {

std::string in_capitals(std::string name) {
  for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// A project in tmp/work (the current directory) and, beside it, tmp/src.
struct TrackTree : ::testing::Test {
  TempDir tmp;
  std::string work = tmp / "work";
  void SetUp() override {
    mkdir(work.c_str(), 0755);
    mkdir((work + "/src").c_str(), 0755);
    mkdir((tmp / "src").c_str(), 0755);
    write_file(tmp / "src/util.c", std::string(1000, 'p'));  // the parent's, never counted
    const struct {
      const char *name;
      int size;
    } files[] = {{"main.c", 11}, {"src/util.c", 22}, {"util.c", 33}, {"c", 44},
                 {"x.y", 55},    {"ab.c", 66},       {"az.c", 77},   {"work.c", 88},
                 {"%work.c", 99}};
    for (const auto &f : files) write_file(work + "/" + f.name, std::string(f.size, 'x'));
  }
  // The scan's sum, line by line, with the lookup pool, and with the pool as
  // on a share (the folders walked first in batches): all must agree.
  std::int32_t sum_of(const std::string &track_bytes) {
    const std::int32_t one_thread = scan(track_bytes, PoolUse::off);
    EXPECT_EQ(scan(track_bytes, PoolUse::on), one_thread) << track_bytes.substr(0, 80) << " (with the pool)";
    EXPECT_EQ(scan(track_bytes, PoolUse::waiting), one_thread) << track_bytes.substr(0, 80) << " (as on a share)";
    return one_thread;
  }
  std::int32_t scan(const std::string &track_bytes, PoolUse use, ScanDisk &disk = real_scan_disk(),
                    int thread_limit = -1) {
    return scan_track_file(work, "proj.trk", track_bytes, {use, thread_limit}, disk);
  }
  // A project as it may lie on a share: src/dNN (from d10 on) with 20 files
  // each, the first half of the folders listed as written and the rest in
  // capitals; src/few with two files, as written; src/mixed1 and 2, of two
  // names each, one of them in capitals; names in the project's own folder;
  // and lines through a folder that is not there.
  std::string share_track(int folders) {
    std::string written, capitals;
    for (int d = 0; d < folders; ++d) {
      const std::string folder_number = std::to_string(10 + d);
      const std::string folder = "d" + folder_number;
      mkdir((work + "/src/" + folder).c_str(), 0755);
      for (int i = 0; i < 20; ++i) {
        const int number = (10 + d) * 100 + i;
        const std::string digits = std::to_string(number);
        const std::string name = "f" + digits + ".c";
        write_file(work + "/src/" + folder + "/" + name, std::string(std::size_t(number % 11 + 1), 'x'));
        const std::string line = "src\\" + folder + "\\" + name + ";\n";
        if (2 * d < folders) written += line;
        else capitals += in_capitals(line);
      }
    }
    mkdir((work + "/src/few").c_str(), 0755);
    write_file(work + "/src/few/a.c", "aaa");
    write_file(work + "/src/few/b.c", "bbbb");
    for (const char *mixed : {"mixed1", "mixed2"}) {
      mkdir((work + "/src/" + mixed).c_str(), 0755);
      write_file(work + "/src/" + mixed + "/one.c", "11111");
      write_file(work + "/src/" + mixed + "/two.c", "222222");
      written += std::string("src\\") + mixed + "\\one.c;\nsrc\\" + mixed + "\\TWO.C;\n";
    }
    std::string nowhere;
    for (int i = 0; i < 20; ++i) {
      const std::string digits = std::to_string(i);
      nowhere += "SRC\\NOWHERE\\X" + digits + ".C;\n";
    }
    return written + "src\\few\\a.c;\nsrc\\few\\b.c;\nmain.c;\nMAIN.C;\nutil.c;\n" + capitals + nowhere;
  }
};

TEST_F(TrackTree, EachLineCountsTheFileItsNameFinds) {
  std::string abs_dos = "C:" + work;
  for (char &c : abs_dos)
    if (c == '/') c = '\\';
  const struct {
    std::string line;
    std::int32_t size;
  } cases[] = {
      {"main.c;\n", 11},
      {"main.c;   sizes of the main module\n", 11},
      {"..\\src\\util.c;\n", 22},  // searched as src\util.c from here, not the parent
      {"\\src\\util.c;\n", 22},
      {".\\util.c;\n", 33},
      {abs_dos + "\\SRC\\UTIL.C;\n", 22},  // the drive letter starts the name
      {"*.c;\n", 44},                       // the name starts at the extension: "c"
      {"?.?;\n", 0},                        // no name character at all
      {"a*.c;\n", 66},                      // one file only, the first in byte order
      {"%work.c;\n", 88},
      {"main.c ;\n", 11},
      {"src/util.c;\n", 22},
      {"// main.c;\n", 0},
      {"/main.c;\n", 0},
      {"   /main.c;\n", 0},
      {";main.c\n", 11},  // the name keeps its line feed, dropped by the search
      {"main.c\n", 11},
      {"main.c", 11},
      {"src;\n", 0},      // a directory adds nothing
      {"nothing.c;\n", 0},
      {"\t..\\\\ *. ?\n", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(sum_of(c.line), c.size) << c.line;
}

TEST_F(TrackTree, SumsOverTheWholeFile) {
  EXPECT_EQ(sum_of(""), 0);
  EXPECT_EQ(sum_of("// sources\n\n   \n// main.c;\n"), 0);
  EXPECT_EQ(sum_of("main.c;\nmain.c; again\n"), 22);  // listed twice, counted twice
  // A short line reads nothing left over from the longer line before it.
  EXPECT_EQ(sum_of("// main.c;\n\n"), 0);
  EXPECT_EQ(sum_of("c; util.c;\n\n   \n"), 44);
  EXPECT_EQ(sum_of("main.c;\r\nutil.c;\r\n\x1asrc\\util.c;\r\n"), 44);  // Ctrl-Z ends it
  // 300 characters in two pieces: each piece is a line of its own.
  const std::string first = "main.c;" + std::string(254 - 7, ' ');
  EXPECT_EQ(sum_of(first + "util.c;  \n"), 44);
  const std::string cut = std::string(250, ' ') + "work.c\n";  // cut after "work"
  EXPECT_EQ(sum_of(cut), 44);  // "work" is no file; the rest, ".c", names "c"
}

TEST_F(TrackTree, NoTrackFileGivesZero) {
  InDir in(work);
  begin_run();
  write_file(work + "/proj.trk", "main.c;\n");
  file.track_name = "proj.trk";
  EXPECT_EQ(tsfs(real_scan_disk()), 0);  // the flag from the start is clear: the file is not read
  file.track = 1;
  file.track_name = "gone.trk";
  EXPECT_EQ(tsfs(real_scan_disk()), 0);
}

// The scan reads the track file, the folders and the stats through its
// disk, closes every descriptor it opened there, and makes none of the
// journal's calls. A read that fails counts as the host's failure would: no track file, a
// name not found, a folder that cannot be listed.
TEST_F(TrackTree, TheScanReadsThroughTheDiskAndEachReadMayFail) {
  const std::string track = "main.c;\nSRC\\UTIL.C;\nnothing.c;\n";
  const struct {
    const char *fails;  // the reads that fail begin with this; "" none
    std::int32_t sum;
  } cases[] = {
      {"", 11 + 22},
      {"open_text proj.trk", 0},
      {"read_text proj.trk", 0},
      {"stat_path main.c", 22},
      {"open_folder", 11},
      {"read_folder", 11},
  };
  for (PoolUse use : {PoolUse::off, PoolUse::on, PoolUse::waiting})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.fails) + (use == PoolUse::on ? " (with the pool)" : "") +
                   (use == PoolUse::waiting ? " (as on a share)" : ""));
      RecordingScanDisk recorder;
      RecordingDisk journal;
      const std::string fails = c.fails;
      recorder.fail_read = [&fails](const std::string &read) {
        return !fails.empty() && read.starts_with(fails);
      };
      use_test_disk(&journal);
      EXPECT_EQ(scan(track, use, recorder), c.sum);
      use_test_disk(nullptr);
      const auto count = [&](const std::string &start) { return recorder.reads_of(start); };
      EXPECT_EQ(count("open_text proj.trk"), 1);
      const bool track_read = !fails.starts_with("open_text") && !fails.starts_with("read_text");
      EXPECT_EQ(count("stat_path main.c"), track_read ? 1 : 0) << "a name as written costs one stat";
      if (fails.empty()) {
        EXPECT_GT(count("open_folder"), 0);
      }
      const auto failed = fails.empty() ? 0 : count(fails);
      EXPECT_EQ(count("open_text") + count("open_folder") - (fails.starts_with("open_") ? failed : 0),
                count("close "))
          << "every descriptor opened is closed";
      EXPECT_TRUE(journal.calls.empty()) << journal.calls.front();
    }
}

// As on a share: each batch's folders are read first, in parallel; a folder
// that holds many of the names (or folders they lead to) is listed once and
// serves them; a component in capitals is looked up once for all the names
// under it, and a folder that is not there costs its names no lookup at all.
// Reads that begin with a prefix made to meet: the first to come waits (20 s
// at most) until one comes on another thread.
struct Meeting {
  std::string prefix;
  std::mutex mutex;
  std::condition_variable met;
  std::set<std::thread::id> threads;
  bool alone = false;  // the wait ran out: the reads came one after another
  explicit Meeting(std::string p) : prefix(std::move(p)) {}
  void arrive(const std::string &read) {
    if (!read.starts_with(prefix)) return;
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    met.notify_all();
    if (!met.wait_for(lock, std::chrono::seconds(20), [&] { return threads.size() >= 2 || alone; })) alone = true;
  }
};

TEST_F(TrackTree, AsOnAShareFoldersAreReadFirstInParallelAndServeTheirNames) {
  const std::string track = share_track(30);
  const std::int32_t want = scan(track, PoolUse::off);
  EXPECT_EQ(scan(track, PoolUse::automatic), want);
  RecordingScanDisk recorder;
  Meeting folders("open_folder src/d"), misses("open_folder src/mixed");
  recorder.fail_read = [&](const std::string &read) {
    folders.arrive(read);
    misses.arrive(read);
    return false;
  };
  EXPECT_EQ(scan(track, PoolUse::waiting, recorder), want);
  EXPECT_FALSE(folders.alone) << "the folders were read one after another";
  EXPECT_FALSE(misses.alone) << "the folders of names not there as written were read one after another";
  EXPECT_EQ(recorder.reads_of("open_folder src/mixed1"), 1);
  EXPECT_EQ(recorder.reads_of("open_folder src/mixed2"), 1);
  EXPECT_EQ(recorder.reads_of("stat_path SRC") + recorder.reads_of("open_folder SRC"), 1);
  EXPECT_EQ(std::count_if(recorder.reads.begin(), recorder.reads.end(),
                          [](const std::string &read) { return read.find("NOWHERE") != std::string::npos; }),
            0);
  for (int d = 10; d < 40; ++d) {
    const std::string number = std::to_string(d), file_number = std::to_string(d * 100 + 7);
    const std::string folder = "src/d" + number;
    EXPECT_EQ(recorder.reads_of("open_folder " + folder), 1) << folder;
    EXPECT_EQ(recorder.reads_of("stat_path " + folder + "/f" + file_number + ".c"), 1)
        << "a name in a folder listed costs one stat";
  }
  EXPECT_EQ(recorder.reads_of("open_folder src/few"), 0) << "a folder of two names is not listed";
  EXPECT_EQ(recorder.reads_of("stat_path src/few/a.c"), 1);
}

// Lookups that wait (1 ms each here) take more threads than CPU-bound lookups
// may: the searches' last stats too, after the folders were listed.
TEST_F(TrackTree, AsOnAShareTheSearchesLastStatsAreMadeByManyThreads) {
  const std::string track = share_track(60);
  const std::int32_t want = scan(track, PoolUse::off);
  RecordingScanDisk slow;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  slow.fail_read = [&](const std::string &read) {
    if (!read.starts_with("stat_path src/d")) return false;
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    usleep(1000);
    return false;
  };
  EXPECT_EQ(scan(track, PoolUse::automatic, slow), want);
  EXPECT_GT(threads.size(), 6u) << "no more threads than for CPU-bound lookups";
}

// On a real FUSE file system the scan finds by itself that its lookups wait:
// the names in capitals are not looked up one by one as written.
TEST_F(TrackTree, OnAFuseMountTheScanSeesItsLookupsWaitAndSumsAsLineByLine) {
  SKIP_WHEN(bindfs_missing());
  const std::string track = share_track(60);  // more than a batch, so the pool takes part
  const std::int32_t want = scan(track, PoolUse::off);
  const std::string point = tmp / "mount";
  mkdir(point.c_str(), 0755);
  BindfsMount mount(work, point);
  SKIP_WHEN(mount.why_not);
  // The first scan over the mount, while nothing of the tree is cached.
  RecordingScanDisk recorder;
  EXPECT_EQ(scan_track_file(point, "proj.trk", track, {PoolUse::automatic}, recorder), want);
  EXPECT_LE(recorder.reads_of("stat_path SRC") + recorder.reads_of("open_folder SRC"), 1)
      << "the lookups were not seen to wait";
  EXPECT_EQ(scan_track_file(point, "proj.trk", track, {PoolUse::off}), want);
}

// A listing that fails after its first read answers nothing: the names it
// did not give are still found as written, and the name in capitals, which
// needed it, finds nothing.
TEST_F(TrackTree, AListingCutShortAnswersNothingAndNamesAreTriedAsWritten) {
  mkdir((work + "/big").c_str(), 0755);
  std::string track = "BIG\\A_NAME_LONG_ENOUGH_TO_FILL_READS_1000.C;\n";
  std::int32_t want = 0;
  for (int i = 1000; i < 4000; ++i) {  // more names than one read of the folder gives
    const std::string number = std::to_string(i);
    const std::string name = "a_name_long_enough_to_fill_reads_" + number + ".c";
    write_file(work + "/big/" + name, std::string(std::size_t(i % 7 + 1), 'x'));
    track += "big\\" + name + ";\n";
    want += i % 7 + 1;
  }
  for (PoolUse use : {PoolUse::off, PoolUse::on, PoolUse::waiting}) {
    RecordingScanDisk recorder;
    std::atomic<int> reads{0};
    recorder.fail_read = [&reads](const std::string &read) {
      return read == "read_folder big" && ++reads == 2;
    };
    EXPECT_EQ(scan(track, use, recorder), want) << static_cast<int>(use);
    EXPECT_GE(reads.load(), 2) << "the folder was read whole at once";
  }
}

TEST_F(TrackTree, TheSumWrapsAt32Bits) {
  // Sparse files: large sizes without the disk space.
  for (const char *name : {"big1", "big2", "big3"}) write_file(work + "/" + name, "");
  ASSERT_EQ(truncate((work + "/big1").c_str(), 0xC0000000LL), 0);
  ASSERT_EQ(truncate((work + "/big2").c_str(), 0x40000000LL), 0);
  ASSERT_EQ(truncate((work + "/big3").c_str(), 0x80000000LL), 0);
  EXPECT_EQ(sum_of("big3;\n"), INT32_MIN);
  EXPECT_EQ(sum_of("big2;\nbig2;\n"), INT32_MIN);
  EXPECT_EQ(sum_of("big1;\nmain.c;\n"), -0x40000000 + 11);
  EXPECT_EQ(sum_of("big1;\nbig2;\nmain.c;\n"), 11);  // 2^32 + 11
}

TEST_F(TrackTree, AScanReadsEachFolderOnceAndTheNextScanAfresh) {
  std::string track, capitals;
  std::int32_t sum = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string number = std::to_string(1000 + i);
    const std::string name = "f" + number + ".c";
    write_file(work + "/src/" + name, std::string(std::size_t(i % 7 + 1), 'f'));
    sum += i % 7 + 1;
    const std::string upper = in_capitals(name);
    track += "src\\" + name + ";\n";
    capitals += "SRC\\" + upper + ";   remark\n";
  }
  // Names as written read no folder, with the pool or without; as on a share
  // the one folder that holds them all is listed, once.
  for (PoolUse use : {PoolUse::off, PoolUse::on, PoolUse::waiting}) {
    RecordingScanDisk recorder;
    EXPECT_EQ(scan(track + "main.c;\n", use, recorder), sum + 11);
    EXPECT_EQ(recorder.listings(), use == PoolUse::waiting ? 1u : 0u);
  }
  // In capitals, with wildcards among them: the project's folder and src, once each.
  for (PoolUse use : {PoolUse::off, PoolUse::on, PoolUse::waiting}) {
    std::string wildcards;
    for (int i = 0; i < 50; ++i) wildcards += "SRC\\F1*.C;\nSRC\\*.H;\n";
    RecordingScanDisk recorder;
    EXPECT_EQ(scan(capitals + wildcards + "MAIN.C;\nsrc\\util.c;\n", use, recorder), sum + 50 * 1 + 11 + 22);
    EXPECT_EQ(recorder.listings(), 2u);
  }
  // A file made after a scan read its folder is found by the next scan.
  write_file(work + "/src/new.h", "12345");
  EXPECT_EQ(sum_of(capitals + "SRC\\NEW.H;\nSRC\\*.H;\n"), sum + 5 + 5);
}

// Folders in capitals beyond the first batch are read in parallel ahead of
// their searches: the same sum as line by line, and still each folder once, a
// folder reached by two paths among them.
TEST_F(TrackTree, FoldersInCapitalsReadAheadAreReadOnceAsLineByLine) {
  constexpr int folders = 60, files_a_folder = 40;
  std::string track;
  std::int32_t want = 0;
  for (int d = 0; d < folders; ++d) {
    const std::string number = std::to_string(10 + d);
    const std::string folder = "d" + number;
    mkdir((work + "/src/" + folder).c_str(), 0755);
    for (int i = d * files_a_folder; i < (d + 1) * files_a_folder; ++i) {
      const std::string file_number = std::to_string(1000 + i);
      const std::string name = "f" + file_number + ".c";
      write_file(work + "/src/" + folder + "/" + name, std::string(std::size_t(i % 7 + 1), 'f'));
      want += i % 7 + 1;
      const std::string line = in_capitals("src\\" + folder + "\\" + name);
      // The last folder is first named by a link to it, in the same batch.
      if (d == folders - 1 && i < d * files_a_folder + 5) {
        track += "SRC\\LINK\\" + line.substr(line.rfind('\\') + 1) + ";\n";
        want += i % 7 + 1;
      }
      track += line + ";\n";
    }
    // Lines that find nothing: a missing file in a folder read, a missing folder.
    track += "SRC\\" + folder + "\\NONE.C;\nSRC\\NOWHERE" + number + "\\X.C;\n";
    // A folder whose names are there as written is never read, whatever comes before.
    if (d == folders / 2) track += "src\\exact\\e.c;\nsrc\\exact\\e.c;\n";
  }
  mkdir((work + "/src/exact").c_str(), 0755);
  write_file(work + "/src/exact/e.c", "eee");
  want += 2 * 3;
  const std::string last_folder = "d" + std::to_string(10 + folders - 1);
  ASSERT_EQ(symlink(last_folder.c_str(), (work + "/src/link").c_str()), 0);
  for (PoolUse use : {PoolUse::off, PoolUse::automatic, PoolUse::on, PoolUse::waiting})
    for (const int threads : {-1, 0, 1}) {
      RecordingScanDisk recorder;
      EXPECT_EQ(scan(track, use, recorder, threads), want) << threads << " threads at most";
      // The project's folder, src, and each of the folders: the link's is one of them.
      EXPECT_EQ(recorder.listings(), 2u + folders) << threads << " threads at most";
    }
}

// A track file of several batches, of every kind of line: names as written, in
// capitals, patterns, names that are missing or folders, each line many times.
TEST_F(TrackTree, ALargeTrackFileSumsAlikeOnAnyNumberOfThreadsAndDescriptors) {
  std::string track;
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(10000 + i);
    write_file(work + "/src/g" + n + ".c", std::string(std::size_t(i % 13 + 1), 'g'));
    track += "src\\g" + n + ".c;\nSRC\\G" + n + ".C;\nsrc\\*" + n + ".c;\nsrc\\none" + n + ";\nsrc;\n";
  }
  const std::int32_t one_thread = scan(track, PoolUse::off);
  std::int32_t want = 0;  // each file three times: as written, in capitals, by its pattern
  for (int i = 0; i < 600; ++i) want += 3 * (i % 13 + 1);
  EXPECT_EQ(one_thread, want);
  for (const int threads : {-1, 0, 1, 2}) {
    ScanDisk &disk = real_scan_disk();
    EXPECT_EQ(scan(track, PoolUse::automatic, disk, threads), one_thread) << threads << " threads at most";
    EXPECT_EQ(scan(track, PoolUse::on, disk, threads), one_thread) << threads << " threads at most, forced on";
    EXPECT_EQ(scan(track, PoolUse::waiting, disk, threads), one_thread)
        << threads << " threads at most, as on a share";
  }
  // With 64 descriptors, in a child so the limit stays there.
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit few{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(2);
    _exit(scan(track, PoolUse::automatic) == one_thread ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "with 64 descriptors";
  // On one core, where the batches after the first go line by line: in a child,
  // so the affinity stays there.
  const pid_t one_core = fork();
  if (one_core == 0) {
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(2);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &all)) ++cpu;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(scan(track, PoolUse::automatic) == one_thread ? 0 : 1);
  }
  waitpid(one_core, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "on one core";
}

// Patterns over many folders, each read when a line first leads there, so
// that later lines read more folders while the searches of earlier ones wait
// for the pool. In each folder a link that leads nowhere and one to a folder
// come first in byte order: a match by name that is no file, searched again.
TEST_F(TrackTree, PatternsOverManyFoldersSumAlikeWithAndWithoutThePool) {
  constexpr int folders = 30, rounds = 12;
  for (int d = 0; d < folders; ++d) {
    const std::string dir = work + "/src/d" + std::to_string(10 + d);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(symlink("nowhere", (dir + "/a_gone.c").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir + "/a_up.c").c_str()), 0);
    for (int i = 0; i < 20; ++i)
      write_file(dir + "/f" + std::to_string(100 + i) + ".c", std::string(std::size_t(d + i + 1), 'x'));
  }
  std::string track;
  std::int32_t want = 0;
  for (int r = 0; r < rounds; ++r)
    for (int d = 0; d < folders; ++d) {
      const std::string dir = std::to_string(10 + d);
      const std::string file = std::string(5 + r < 10 ? "0" : "") + std::to_string(5 + r);
      track += "src\\d" + dir + "\\*.c;\n";                                  // f100.c, past the links
      track += "SRC\\D" + dir + "\\*1" + file + ".C;\n";                     // a fixed end
      track += "src\\d" + dir + "\\a*;\n";                                   // links only: nothing
      track += "src\\d" + dir + "\\F1?" + std::to_string(r % 10) + ".c;\n";   // a fixed start
      want += (d + 1) + (d + 5 + r + 1) + (d + r % 10 + 1);
    }
  EXPECT_EQ(scan(track, PoolUse::off), want);
  EXPECT_EQ(scan(track, PoolUse::on), want) << "with the pool from the first line";
  EXPECT_EQ(scan(track, PoolUse::waiting), want) << "as on a share";
  EXPECT_EQ(scan(track, PoolUse::automatic), want) << "with the pool from the second batch";
}

TEST(DosFileChar, SeventySevenNameCharacters) {
  const std::string marks = "!#$&'()-@^_{}~`";
  int count = 0;
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool want = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                      (c >= 'a' && c <= 'z') || marks.find(ch) != std::string::npos;
    EXPECT_EQ(is_dos_file_char(ch), want ? 1 : 0) << c;
    count += is_dos_file_char(ch);
  }
  EXPECT_EQ(count, 77);
}

}  // namespace
