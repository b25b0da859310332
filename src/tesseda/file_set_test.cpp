#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/in_dir.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

TEST(FileSet, BaseNameEndsAtTheFirstDotOfTheLastComponent) {
  const struct {
    std::string arg, base;
  } cases[] = {
      {"proj", "proj"},
      {"Proj", "Proj"},                          // case kept as typed
      {"proj.dat", "proj"},                      // a typed extension is dropped
      {"proj.td", "proj"},
      {"proj.v2", "proj"},
      {"proj.", "proj"},
      {"a.b.c", "a"},
      {"dir/proj-1.2/abs", "dir/proj-1.2/abs"},  // a dot in a folder belongs to the folder
      {"dir/proj-1.2/abs.x", "dir/proj-1.2/abs"},
      {"/home/ann/.journals/proj", "/home/ann/.journals/proj"},  // a hidden folder
      {"/tmp/tmp.Xy12ab/proj", "/tmp/tmp.Xy12ab/proj"},          // as mktemp -d names it
      {"/home/ann/.journals/.proj", "/home/ann/.journals/"},     // a hidden name: its dot ends it
      {"c:\\src.old\\proj", "c:\\src.old\\proj"},       // backslash separators too
      {"c:\\src.old\\proj.dat", "c:\\src.old\\proj"},
      {"src.old/sub\\proj", "src.old/sub\\proj"},
      {"./proj", "./proj"},
      {"../x/proj", "../x/proj"},
      {"..\\proj", "..\\proj"},
      {".\\proj", ".\\proj"},
      {"sub\\p*j?", "sub\\p*j?"},                // wildcards pass through
      {"", ""},
  };
  for (const auto &c : cases) {
    begin_run();
    load_file_struct(c.arg.c_str());
    EXPECT_EQ(file.log_name, c.base + ".td") << c.arg;
    EXPECT_EQ(file.track_name, c.base + ".trk") << c.arg;
    EXPECT_EQ(file.text_name, c.base + ".log") << c.arg;
    EXPECT_EQ(file.log + file.track + file.text, 0) << "flags left alone";
  }
}

TEST(FileSet, AVeryLongNameIsKeptWhole) {
  begin_run();
  const std::string base(5000, 'n');
  load_file_struct((base + ".xyz").c_str());
  EXPECT_EQ(file.log_name, base + ".td");
  EXPECT_EQ(file.track_name, base + ".trk");
  EXPECT_EQ(file.text_name, base + ".log");
  test_exist(journal_files());  // too long for the host: simply not there
  EXPECT_EQ(file.log + file.track + file.text, 0);
}

struct Flags {
  int log, track, text;
  bool operator==(const Flags &) const = default;
};

Flags flags_for(const char *log_name) {
  begin_run();
  load_file_struct(log_name);
  test_exist(journal_files());
  return {file.log, file.track, file.text};
}

TEST(FileSet, FlagsSayWhichFilesExistEachOnItsOwn) {
  TempDir tmp;
  InDir in(tmp.path);
  EXPECT_EQ(flags_for("proj"), (Flags{0, 0, 0}));
  write_file(tmp / "proj.log", "");
  EXPECT_EQ(flags_for("proj"), (Flags{0, 0, 1}));
  write_file(tmp / "proj.trk", "");
  EXPECT_EQ(flags_for("proj.dat"), (Flags{0, 1, 1}));
  mkdir((tmp / "proj.td").c_str(), 0755);  // a directory named like the binary log
  EXPECT_EQ(flags_for("proj"), (Flags{0, 1, 1}));

  write_file(tmp / "ro.td", "");
  chmod((tmp / "ro.td").c_str(), 0444);
  EXPECT_EQ(flags_for("ro"), (Flags{1, 0, 0}));
  EXPECT_EQ(flags_for("RO"), (Flags{1, 0, 0}));  // DOS names are not case-sensitive
  EXPECT_EQ(flags_for("p*"), (Flags{0, 1, 1}));  // the pattern matches proj.trk, proj.log
  EXPECT_EQ(flags_for("?o"), (Flags{1, 0, 0}));
  EXPECT_EQ(flags_for(".\\proj"), (Flags{0, 1, 1}));  // proj here, not .td, .trk, .log
  write_file(tmp / ".td", "");
  EXPECT_EQ(flags_for("..\\proj"), (Flags{0, 0, 0}));
  EXPECT_EQ(flags_for("./.proj"), (Flags{1, 0, 0}));
}

// A journal in a folder with a dot in its name never names another journal's files.
TEST(FileSet, ADotInAFolderNeverReachesAnotherJournal) {
  TempDir tmp;
  InDir in(tmp.path);
  mkdir("dir", 0755);
  mkdir("dir/proj-1.2", 0755);
  write_file(tmp / "dir/proj-1.td", "another journal");
  EXPECT_EQ(flags_for("dir/proj-1.2/abs"), (Flags{0, 0, 0}));
  EXPECT_EQ(file.log_name, "dir/proj-1.2/abs.td");
}

}  // namespace
