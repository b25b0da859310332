#include "platform/dos_find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "support/in_dir.h"
#include "support/temp_dir.h"

namespace {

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
  int size_of(const std::string &name) {
    ffblk fs;
    return findfirst(name.c_str(), &fs, 0) == 0 ? fs.ff_fsize : -1;
  }
  std::string name_of(const std::string &name) {
    ffblk fs;
    return findfirst(name.c_str(), &fs, 0) == 0 ? fs.ff_name : "";
  }
};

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
  EXPECT_EQ(dos_to_host("src\\lib\\util.c"), "Src/Lib/Util.C");
  EXPECT_EQ(dos_to_host("src\\*.c"), "Src/*.c");
  EXPECT_EQ(dos_to_host("src\\new.td \r\n"), "Src/new.td");  // a file not made yet
  EXPECT_EQ(dos_to_host("x:\\src\\b.c"), "/src/b.c");
  EXPECT_EQ(dos_to_host("src\\Nowhere\\lib"), "Src/Nowhere/lib");
  write_file(tmp / "Src/*.c", "literal");
  EXPECT_EQ(dos_to_host("SRC\\*.C"), "Src/*.c");
  EXPECT_EQ(name_of("Src\\*.c"), "*.c");  // and "*" sorts before the letters
}

TEST_F(FindTree, OfSeveralCaseMatchesTheWrittenOneThenTheFirstInByteOrder) {
  InDir in(tmp.path);
  write_file(tmp / "Src/b.C", "bbb");
  write_file(tmp / "Src/B.c", "bbbb");
  EXPECT_EQ(size_of("Src\\b.c"), 2);
  EXPECT_EQ(size_of("Src\\b.C"), 3);
  EXPECT_EQ(name_of("Src\\B.C"), "B.c");
  EXPECT_EQ(dos_to_host("Src\\B.C"), "Src/B.c");
}

}  // namespace
