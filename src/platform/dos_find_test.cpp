#include "platform/dos_find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/dos_path.h"
#include "platform/scan_settings.h"
#include "support/in_dir.h"
#include "support/recording_scan_disk.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/track_scan.h"

namespace {

// What a search gives: the name and size found, or "" and -1.
struct Found {
  std::string name;
  int size;
  bool operator==(const Found &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Found &f) {
  return out << '"' << f.name << "\" " << f.size;
}

// Without a walk given, the search makes one of its own over the host's reads.
Found search(const std::string &name, PathWalk *walk) {
  if (walk == nullptr) {
    PathWalk own(real_scan_disk());
    return search(name, &own);
  }
  ffblk fs;
  if (findfirst(name.c_str(), &fs, 0, walk) != 0) return {"", -1};
  return {fs.ff_name, fs.ff_fsize};
}

struct FindTree : ::testing::Test {
  TempDir tmp;
  void SetUp() override {
    mkdir((tmp / "Src").c_str(), 0755);
    mkdir((tmp / "Src/Lib").c_str(), 0755);
    write_file(tmp / "Src/Lib/Util.C", "12345");
    write_file(tmp / "Src/b.c", "bb");
    write_file(tmp / "Src/a2.c", "a2a2");
    write_file(tmp / "Src/A1.c", "a");
    write_file(tmp / "Src/readme", "readme!");
    write_file(tmp / "Src/.hidden.c", "hidden");
    mkdir((tmp / "Src/aa.c").c_str(), 0755);  // a directory sorts before every file
    mkfifo((tmp / "Src/pipe.c").c_str(), 0644);
  }
  // The size found for a name, or -1 when none is found.
  int size_of(const std::string &name) { return search(name, nullptr).size; }
  std::string name_of(const std::string &name) { return search(name, nullptr).name; }
};

struct Row {
  std::string name;
  Found found;
};

// The sum of a track file's scan with the lookup pool as asked, in the current
// directory (the file is removed again, so later rows never see it).
std::int32_t scan_sum(const std::string &track, PoolUse use) {
  const std::int32_t sum = scan_track_file(std::filesystem::current_path().string(), "scan.trk", track, {use});
  std::remove("scan.trk");
  return sum;
}

const char *pool_use_name(PoolUse use) {
  return use == PoolUse::on ? " (pool)" : use == PoolUse::waiting ? " (as on a share)" : " (one thread)";
}

// The rows as a track file's scan takes them, line by line, with the lookup
// pool and with the pool as on a share: each row alone (its file chosen alike),
// and all of them twice in one file (the second time over the folders the
// first read): the same sums.
void expect_alike_through_the_scan(const std::vector<Row> &rows) {
  std::string track;
  std::int32_t total = 0;
  for (const Row &r : rows) {
    if (!reaches_search_whole(r.name)) continue;
    const std::int32_t size = r.found.size < 0 ? 0 : r.found.size;
    for (PoolUse use : {PoolUse::off, PoolUse::on, PoolUse::waiting})
      EXPECT_EQ(scan_sum(r.name + ";\n", use), size) << r.name << pool_use_name(use);
    track += r.name + ";\n";
    total += size;
  }
  for (PoolUse use : {PoolUse::off, PoolUse::on, PoolUse::waiting})
    EXPECT_EQ(scan_sum(track + track, use), 2 * total) << pool_use_name(use);
}

// The rows first through the scan (in one thread, with the pool, and with the
// pool as on a share); then each row searched without a walk of its own, with
// a fresh one, with one shared by all the rows in turn, and again with that
// one once its index has read every folder: the same results each way, and the
// last pass reads no folder.
void expect_alike_cold_and_warm(const std::vector<Row> &rows) {
  expect_alike_through_the_scan(rows);
  RecordingScanDisk disk;
  PathWalk shared(disk);
  for (const Row &r : rows) {
    EXPECT_EQ(search(r.name, nullptr), r.found) << r.name << " (no index)";
    PathWalk fresh(real_scan_disk());
    EXPECT_EQ(search(r.name, &fresh), r.found) << r.name << " (cold index)";
    EXPECT_EQ(search(r.name, &shared), r.found) << r.name << " (index of the rows before)";
  }
  const std::size_t reads = disk.listings();
  for (const Row &r : rows) EXPECT_EQ(search(r.name, &shared), r.found) << r.name << " (warm index)";
  EXPECT_EQ(disk.listings(), reads);
}

TEST_F(FindTree, DosSyntaxAndCaseMapOntoTheTree) {
  InDir in(tmp.path);
  const struct {
    std::string name;
    int size;
  } cases[] = {
      {"Src\\Lib\\Util.C", 5},                  // backslashes are separators
      {"Src/Lib/Util.C", 5},                    // and so is the slash
      {"src\\lib\\util.c", 5},                  // each component without regard to case
      {"SRC\\LIB\\UTIL.C", 5},
      {"C:Src\\b.c", 2},                        // drive dropped: from the current directory
      {"c:" + tmp.path + "/Src/b.c", 2},        // drive dropped: from the root
      {"Src\\b.c  \t\r\n", 2},                  // trailing blanks and line ends dropped
      {" Src\\b.c", -1},                        // a leading blank is part of the name
      {"Src\\missing.c", -1},
      {"Nowhere\\b.c", -1},
      {"Src\\Lib", -1},                         // a directory is not found
      {"Src\\pipe.c", -1},                      // nor a pipe
      {"Src\\.hidden.c", 6},                    // a dot name written out in full is found
      {"", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(size_of(c.name), c.size) << c.name;
}

TEST_F(FindTree, WildcardsTakeTheFirstRegularFileInByteOrder) {
  InDir in(tmp.path);
  const struct {
    std::string pattern;
    std::string found;
  } cases[] = {
      {"Src\\*.c", "A1.c"},     // "aa.c" is a directory, ".hidden.c" a dot name
      {"src\\A?.C", "A1.c"},    // wildcards and the directory without regard to case
      {"Src\\a*.c", "A1.c"},
      {"Src\\b*", "b.c"},
      {"Src\\*.*", "A1.c"},
      {"Src\\read*.*", ""},     // only the whole pattern "*.*" takes names without a dot
      {"Src\\*", "A1.c"},
      {"Src\\?.c", "b.c"},
      {"Src\\.h*", ".hidden.c"},  // a written leading dot takes dot names
      {"Src\\*.h", ""},
      {"Src\\*pipe*", ""},
      {"Nowhere\\*.c", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(name_of(c.pattern), c.found) << c.pattern;
  EXPECT_EQ(size_of("Src\\*.c"), 1);
  // "*.*" also takes a name without a dot when that is first in byte order.
  write_file(tmp / "Src/0readme", "x");
  EXPECT_EQ(name_of("Src\\*.*"), "0readme");
}

TEST_F(FindTree, SymbolicLinksCountAsTheirTargets) {
  InDir in(tmp.path);
  ASSERT_EQ(symlink("Src/Lib/Util.C", "to_file"), 0);
  ASSERT_EQ(symlink("Src/Lib", "to_dir"), 0);
  ASSERT_EQ(symlink("nothing", "dangling"), 0);
  EXPECT_EQ(size_of("to_file"), 5);
  EXPECT_EQ(size_of("TO_FILE"), 5);
  EXPECT_EQ(size_of("to_dir"), -1);
  EXPECT_EQ(size_of("dangling"), -1);
  EXPECT_EQ(name_of("to*"), "to_file");
  EXPECT_EQ(size_of("to_dir\\util.c"), 5);  // a linked directory is walked through
}

TEST_F(FindTree, SizesPastTwoGigabytesKeepTheirLow32Bits) {
  InDir in(tmp.path);
  ASSERT_EQ(truncate("Src/b.c", 0x100000005LL), 0);
  EXPECT_EQ(size_of("Src\\b.c"), 5);
  ASSERT_EQ(truncate("Src/b.c", 0x80000000LL), 0);
  EXPECT_EQ(size_of("Src\\b.c"), INT32_MIN);
}

TEST_F(FindTree, OpenNamesTakeWildcardsLiterally) {
  InDir in(tmp.path);
  EXPECT_EQ(dos_to_host(real_scan_disk(), "src\\lib\\util.c"), "Src/Lib/Util.C");
  EXPECT_EQ(dos_to_host(real_scan_disk(), "src\\*.c"), "Src/*.c");
  EXPECT_EQ(dos_to_host(real_scan_disk(), "src\\new.td \r\n"), "Src/new.td");  // a file not made yet
  EXPECT_EQ(dos_to_host(real_scan_disk(), "x:\\src\\b.c"), "/src/b.c");
  EXPECT_EQ(dos_to_host(real_scan_disk(), "src\\Nowhere\\lib"), "Src/Nowhere/lib");
  write_file(tmp / "Src/*.c", "literal");
  EXPECT_EQ(dos_to_host(real_scan_disk(), "SRC\\*.C"), "Src/*.c");
  EXPECT_EQ(name_of("Src\\*.c"), "*.c");  // and "*" sorts before the letters
}

TEST_F(FindTree, OfSeveralCaseMatchesTheWrittenOneThenTheFirstInByteOrder) {
  InDir in(tmp.path);
  write_file(tmp / "Src/b.C", "bbb");
  write_file(tmp / "Src/B.c", "bbbb");
  EXPECT_EQ(size_of("Src\\b.c"), 2);
  EXPECT_EQ(size_of("Src\\b.C"), 3);
  EXPECT_EQ(name_of("Src\\B.C"), "B.c");
  EXPECT_EQ(dos_to_host(real_scan_disk(), "Src\\B.C"), "Src/B.c");
}

// A star takes an empty rest too: at the end, before a fixed end, between
// two fixed parts, beside another star, after a fixed start longer than the
// eight bytes the index keys by; and "?" always takes one character.
TEST(Wildcards, AStarMatchesAnEmptyRest) {
  TempDir tmp;
  InDir in(tmp.path);
  for (const char *name : {"f", "a.c", "c", "ab", "abcdefghij", "x.c.c"}) write_file(name, name);
  expect_alike_cold_and_warm({
      {"F*", {"f", 1}},                     // at the end
      {"*F", {"f", 1}},                     // before a fixed end: the whole name
      {"A*.C", {"a.c", 3}},                 // between a fixed start and end
      {"A.C*", {"a.c", 3}},
      {"AB**", {"ab", 2}},
      {"**B", {"ab", 2}},
      {"ABCDEFGHIJ*", {"abcdefghij", 10}},  // a fixed start past eight bytes
      {"*ABCDEFGHIJ", {"abcdefghij", 10}},  // and a fixed end
      {"ABCDE*FGHIJ", {"abcdefghij", 10}},
      {"X.C*.C", {"x.c.c", 5}},
      {"F?", {"", -1}},                     // "?" is never empty
      {"?F", {"", -1}},
      {"AB?*", {"abcdefghij", 10}},
  });
}

// Case is folded for the 26 letters only: both ends of the alphabet fold both
// ways, and their neighbours ("@" "[" before and after the capitals, "`" "{"
// before and after the small letters) never fold into one another, in a name
// looked up whole and in each kind of pattern.
TEST(Wildcards, CaseFoldsAtBothEndsOfTheAlphabetAndNotPastThem) {
  TempDir tmp;
  InDir in(tmp.path);
  for (const char *name : {"azure.z", "ZEBRA.A", "@x", "[x", "`y", "{y"}) write_file(name, name);
  expect_alike_cold_and_warm({
      {"AZURE.Z", {"azure.z", 7}},  {"zebra.a", {"ZEBRA.A", 7}},
      {"AZ*", {"azure.z", 7}},      {"ze*", {"ZEBRA.A", 7}},      // a fixed start
      {"*RE.Z", {"azure.z", 7}},    {"*bra.a", {"ZEBRA.A", 7}},   // a fixed end
      {"?ZURE.?", {"azure.z", 7}},  {"?EBRA.?", {"ZEBRA.A", 7}},  // "?" takes "Z" and "A" too
      {"?ebr?.a", {"ZEBRA.A", 7}},  {"a?ure.Z", {"azure.z", 7}},
      {"`X", {"", -1}},             {"{X", {"", -1}},             // "@" and "[" are no capitals
      {"`*", {"`y", 2}},            {"{*", {"{y", 2}},
      {"*`X", {"", -1}},            {"*{X", {"", -1}},
      {"@Y", {"", -1}},             {"[Y", {"", -1}},             // "`" and "{" are no small letters
      {"@*", {"@x", 2}},            {"[*", {"[x", 2}},
      {"*@Y", {"", -1}},            {"*[Y", {"", -1}},
  });
}

// Of names that differ only in case, none as written, the first in byte order
// is found, whatever order the folder lists them in: three folders, their
// variants made in three orders.
TEST(Wildcards, OfCaseVariantsTheFirstInByteOrderIsFound) {
  TempDir tmp;
  InDir in(tmp.path);
  const std::vector<std::string> variants = {"MIXED.c", "MIXED.C", "Mixed.c", "mIxed.c",
                                             "miXed.C", "mixEd.c", "mixeD.c", "mixed.C"};
  std::vector<Row> rows;
  for (int order = 0; order < 3; ++order) {
    const std::string folder = "v" + std::to_string(order);
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> made = variants;
    if (order == 1) std::reverse(made.begin(), made.end());
    if (order == 2) std::rotate(made.begin(), made.begin() + 3, made.end());
    for (const std::string &name : made)
      write_file(folder + "/" + name, std::string(std::size_t(1 + (&name - made.data())), 'v'));
    const int first = 1 + static_cast<int>(std::find(made.begin(), made.end(), "MIXED.C") - made.begin());
    const int first_lower_c = 1 + static_cast<int>(std::find(made.begin(), made.end(), "MIXED.c") - made.begin());
    const std::string dos = "V" + std::to_string(order) + "\\";
    rows.push_back({dos + "mixed.x", {"", -1}});
    rows.push_back({dos + "Mixed.C", {"MIXED.C", first}});      // not there as written
    rows.push_back({dos + "mixed.c*", {"MIXED.C", first}});     // a fixed start
    rows.push_back({dos + "*XED.c", {"MIXED.C", first}});       // a fixed end
    rows.push_back({dos + "m?xed.?", {"MIXED.C", first}});
    rows.push_back({dos + "*", {"MIXED.C", first}});
    rows.push_back({dos + "MIXED.c", {"MIXED.c", first_lower_c}});  // as written
  }
  expect_alike_cold_and_warm(rows);
}

TEST_F(FindTree, AnIndexColdOrWarmFindsWhatEachSearchFinds) {
  InDir in(tmp.path);
  write_file(tmp / "Src/b.C", "bbb");
  write_file(tmp / "Src/B.c", "bbbb");
  mkdir((tmp / "Src/lib").c_str(), 0755);  // beside Lib, differing only in case
  write_file(tmp / "Src/lib/only.c", "o");
  ASSERT_EQ(symlink("Src/Lib/Util.C", "to_file"), 0);
  ASSERT_EQ(symlink("Src/Lib", "to_dir"), 0);
  ASSERT_EQ(symlink("nothing", "dangling"), 0);
  expect_alike_cold_and_warm({
      {"Src\\Lib\\Util.C", {"Util.C", 5}},
      {"SRC\\LIB\\UTIL.C", {"Util.C", 5}},  // of Lib and lib, Lib is first in byte order
      {"SRC\\LIB\\ONLY.C", {"", -1}},       // so only.c is looked for there alone
      {"src\\lib\\only.c", {"only.c", 1}},  // "lib" as written is taken
      {"src\\lib\\util.c", {"", -1}},
      {"Src\\b.c", {"b.c", 2}},               // of several case matches the written one
      {"SRC\\b.C", {"b.C", 3}},
      {"SRC\\B.C", {"B.c", 4}},               // else the first in byte order
      {"Src\\b*", {"B.c", 4}},
      {"Src\\*.c", {"A1.c", 1}},
      {"SRC\\A?.C", {"A1.c", 1}},
      {"Src\\*.*", {"A1.c", 1}},
      {"Src\\read*.*", {"", -1}},
      {"SRC\\README", {"readme", 7}},
      {"Src\\.HIDDEN.C", {".hidden.c", 6}},   // a dot name written out in full
      {"Src\\.H*", {".hidden.c", 6}},
      {"Src\\*hidden*", {"", -1}},            // never by a wildcard
      {"SRC\\AA.C", {"", -1}},                // a directory
      {"Src\\a*", {"A1.c", 1}},
      {"SRC\\PIPE.C", {"", -1}},              // a pipe
      {"Src\\pi*", {"", -1}},
      {"TO_FILE", {"to_file", 5}},             // a link counts as its target
      {"T*", {"to_file", 5}},
      {"TO_DIR", {"", -1}},
      {"TO_DIR\\UTIL.C", {"Util.C", 5}},
      {"DANGLING", {"", -1}},
      {"d*", {"", -1}},
      {"Src\\..\\SRC\\B.C", {"B.c", 4}},
      {"SRC\\.\\LIB\\.\\UTIL.C", {"Util.C", 5}},
      {"C:" + tmp.path + "\\SRC\\LIB\\UTIL.C", {"Util.C", 5}},
      {"NOWHERE\\B.C", {"", -1}},
      {"Nowhere\\*", {"", -1}},
      {"SRC\\NOWHERE\\B.C", {"", -1}},
      {"SRC\\B.C\\X", {"", -1}},               // a file is no folder
  });
}

TEST_F(FindTree, NamesOfAnyBytesAreFoundByTheirOwnBytes) {
  InDir in(tmp.path);
  mkdir("bytes", 0755);
  // x<c>y for every byte c but the zero and the separators, c bytes long.
  const auto named = [](int c) { return std::string("x") + static_cast<char>(c) + "y"; };
  for (int c = 1; c < 256; ++c)
    if (c != '/' && c != '\\') write_file(tmp / ("bytes/" + named(c)), std::string(std::size_t(c), 'b'));
  std::vector<Row> rows;
  for (int c = 1; c < 256; ++c) {
    if (c == '/' || c == '\\' || c == '*' || c == '?') continue;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    // Only ASCII letters have a case; of xAy and xay, xAy is first in byte order.
    rows.push_back({"BYTES\\X" + std::string(1, static_cast<char>(upper)) + "Y",
                    {named(upper), letter ? upper : c}});
  }
  rows.push_back({"BYTES\\X*", {named(1), 1}});
  rows.push_back({"bytes\\*\xE9?", {named(0xE9), 0xE9}});
  rows.push_back({"bytes\\*\xC9?", {named(0xC9), 0xC9}});
  expect_alike_cold_and_warm(rows);
}

TEST_F(FindTree, AFolderThatGoesDuringTheScanAddsNothingMore) {
  InDir in(tmp.path);
  PathWalk scan(real_scan_disk());
  EXPECT_EQ(search("SRC\\LIB\\UTIL.C", &scan), (Found{"Util.C", 5}));
  EXPECT_EQ(search("SRC\\B*", &scan), (Found{"b.c", 2}));
  std::filesystem::remove_all(tmp / "Src/Lib");
  EXPECT_EQ(search("SRC\\LIB\\UTIL.C", &scan), (Found{"", -1}));
  EXPECT_EQ(search("Src\\Lib\\Util.C", &scan), (Found{"", -1}));
  EXPECT_EQ(search("SRC\\LIB\\*", &scan), (Found{"", -1}));
  EXPECT_EQ(search("SRC\\B.C", &scan), (Found{"b.c", 2}));  // what is left is still found
  std::filesystem::remove_all(tmp / "Src");
  EXPECT_EQ(search("SRC\\B.C", &scan), (Found{"", -1}));
  EXPECT_EQ(search("SRC\\B*", &scan), (Found{"", -1}));
  EXPECT_EQ(search("SRC\\LIB\\UTIL.C", &scan), (Found{"", -1}));
}

// Runs the checks in a child process as a user without privileges, so that a
// folder's permissions apply; true when every check held.
bool holds_as_other_user(const std::function<bool()> &checks) {
  const int uid = unprivileged_uid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (getuid() == 0 && (setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0)) _exit(2);
    _exit(checks() ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

bool found_as(const std::string &name, PathWalk *walk, const Found &want) {
  const Found got = search(name, walk);
  if (got == want) return true;
  std::fprintf(stderr, "%s: found \"%s\" %d\n", name.c_str(), got.name.c_str(), got.size);
  return false;
}

TEST_F(FindTree, AFolderThatCannotBeReadAnswersNamesAsWrittenOnly) {
  if (getuid() == 0 && unprivileged_uid() < 0) GTEST_SKIP() << "needs a user without privileges";
  InDir in(tmp.path);
  chmod((tmp / "Src/Lib").c_str(), 0111);  // its names can be reached, not listed
  EXPECT_TRUE(holds_as_other_user([] {
    PathWalk scan(real_scan_disk());
    bool ok = true;
    for (PathWalk *walk : {static_cast<PathWalk *>(nullptr), &scan, &scan}) {
      ok &= found_as("Src\\Lib\\Util.C", walk, {"Util.C", 5});
      ok &= found_as("SRC\\LIB\\Util.C", walk, {"Util.C", 5});
      ok &= found_as("SRC\\LIB\\UTIL.C", walk, {"", -1});
      ok &= found_as("Src\\Lib\\*", walk, {"", -1});
    }
    return ok;
  }));
  chmod((tmp / "Src/Lib").c_str(), 0755);
  if (getuid() == 0) {
    ASSERT_EQ(chown((tmp / "Src").c_str(), uid_t(unprivileged_uid()), 0), 0);  // so it can make it unreadable
  }
  EXPECT_TRUE(holds_as_other_user([this] {
    PathWalk scan(real_scan_disk());
    bool ok = found_as("SRC\\B.C", &scan, {"b.c", 2});
    chmod((tmp / "Src").c_str(), 0);  // during the scan, once read
    ok &= found_as("SRC\\B.C", &scan, {"", -1});
    ok &= found_as("SRC\\*.C", &scan, {"", -1});
    ok &= found_as("SRC\\LIB\\UTIL.C", &scan, {"", -1});
    return ok;
  }));
  chmod((tmp / "Src").c_str(), 0755);
}

TEST_F(FindTree, LinkLoopsEndTheSearchAndEachFolderIsReadOnce) {
  InDir in(tmp.path);
  ASSERT_EQ(symlink("loop", "loop"), 0);
  ASSERT_EQ(symlink("b_link", "a_link"), 0);
  ASSERT_EQ(symlink("a_link", "b_link"), 0);
  ASSERT_EQ(symlink(".", "self"), 0);
  std::string deep;  // more links on one path than the host follows
  for (int i = 0; i < 50; ++i) deep += "SELF\\";
  expect_alike_cold_and_warm({
      {"LOOP", {"", -1}},
      {"loop\\x", {"", -1}},
      {"LOOP\\*", {"", -1}},
      {"A_LINK\\B.C", {"", -1}},
      {"SELF\\SELF\\SRC\\B.C", {"b.c", 2}},
      {"self\\self\\Src\\b.c", {"b.c", 2}},
      {"SELF\\SELF\\SELF\\SRC\\B*", {"b.c", 2}},
      {deep + "SRC\\B.C", {"", -1}},
  });
  // The same folders by many paths: each listed once.
  RecordingScanDisk disk;
  PathWalk scan(disk);
  std::string path;
  for (int i = 0; i < 30; ++i) {
    path += "SELF\\";
    EXPECT_EQ(search(path + "SRC\\B.C", &scan), (Found{"b.c", 2})) << path;
  }
  EXPECT_EQ(disk.listings(), 2u);  // the current directory and Src
}

int open_descriptors() {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) count += !entry.path().empty();
  return count;
}

// Names in capitals and patterns over 40 folders, twice over, so that the
// first folders are no longer held open the second time: all found, and never
// more descriptors open than the index may hold.
bool scan_forty_folders(int before) {
  PathWalk scan(real_scan_disk());
  bool ok = true;
  char name[32], want[32];
  for (int round = 0; round < 2; ++round) {
    for (int d = 0; d < 40; ++d) {
      std::snprintf(name, sizeof name, round == 0 ? "D%02d\\F%02d.C" : "D%02d\\F*", d, d);
      std::snprintf(want, sizeof want, "f%02d.c", d);
      ok &= found_as(name, &scan, {want, d + 1});
      ok &= open_descriptors() <= before + static_cast<int>(held_folders_limit());
    }
  }
  return ok;
}

TEST(FolderIndexDescriptors, FewFoldersAreHeldOpenAndAllAreClosedWithTheIndex) {
  TempDir tmp;
  InDir in(tmp.path);
  char name[32];
  for (int d = 0; d < 40; ++d) {
    std::snprintf(name, sizeof name, "d%02d", d);
    mkdir(name, 0755);
    std::snprintf(name, sizeof name, "d%02d/f%02d.c", d, d);
    write_file(name, std::string(std::size_t(d + 1), 'x'));
  }
  const int before = open_descriptors();
  EXPECT_EQ(held_folders_limit(), 8u);
  EXPECT_TRUE(scan_forty_folders(before));
  EXPECT_EQ(open_descriptors(), before);
  // Few descriptors allowed: fewer held, the same names found.
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit few = {40, 40};
    _exit(setrlimit(RLIMIT_NOFILE, &few) == 0 && held_folders_limit() == 2 &&
                  scan_forty_folders(open_descriptors())
              ? 0
              : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

TEST(FolderIndexReads, NamesAsWrittenAmongCapitalsReadNoFolderOfTheirOwn) {
  TempDir tmp;
  InDir in(tmp.path);
  for (const char *d : {"d1", "d2", "d3", "d4"}) {
    mkdir(d, 0755);
    write_file(std::string(d) + "/f.c", d);
  }
  RecordingScanDisk disk;
  PathWalk scan(disk);
  EXPECT_EQ(search("D1\\F.C", &scan), (Found{"f.c", 2}));  // the current directory and d1
  EXPECT_EQ(search("d2\\f.c", &scan), (Found{"f.c", 2}));  // as written: d2 is not read
  EXPECT_EQ(search("D3\\F.C", &scan), (Found{"f.c", 2}));
  EXPECT_EQ(search("d4\\f.c", &scan), (Found{"f.c", 2}));
  EXPECT_EQ(disk.listings(), 3u);
  // The folder's case changed, the name is there as written: found all the same.
  EXPECT_EQ(search("D2\\f.c", &scan), (Found{"f.c", 2}));
  EXPECT_EQ(search("D4\\F.C", &scan), (Found{"f.c", 2}));
}

TEST(FolderIndexScale, AFolderOfAHundredThousandNamesIsReadOnceAndKeptSmall) {
  TempDir tmp;
  InDir in(tmp.path);
  mkdir("big", 0755);
  for (const char *empty : {"empty0", "empty1", "empty2", "empty3"}) write_file(empty, "");
  char name[32];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(name, sizeof name, "big/f%06d.c", i);
    // Links to empty files make the names quickly (a file takes some 65000 links
    // at most); every 10000th has bytes of its own.
    const std::string empty = "empty" + std::to_string(i % 4);
    if (i % 10000 == 0) write_file(name, std::string("0123456789").substr(0, std::size_t(i / 10000 + 1)));
    else ASSERT_EQ(link(empty.c_str(), name), 0);
  }
  RecordingScanDisk disk;
  PathWalk scan(disk);
  int found = 0;
  long sum = 0;
  for (int i = 0; i < 100000; i += 7) {
    std::snprintf(name, sizeof name, "BIG\\F%06d.C", i);
    const Found f = search(name, &scan);
    found += f.size >= 0;
    sum += f.size;
  }
  EXPECT_EQ(found, (100000 + 6) / 7);
  EXPECT_EQ(sum, 1 + 8);  // of those searched only f000000.c and f070000.c hold bytes
  EXPECT_EQ(search("BIG\\F05*", &scan), (Found{"f050000.c", 6}));
  EXPECT_EQ(search("big\\*9.C", &scan), (Found{"f000009.c", 0}));
  EXPECT_EQ(search("BIG\\F1*", &scan), (Found{"", -1}));
  EXPECT_EQ(disk.listings(), 2u);
  // What a folder's names take, not what its lookups take.
  EXPECT_LT(scan.index().bytes_held(), std::size_t{8} << 20);
}

}  // namespace
