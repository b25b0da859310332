// Names in UTF-8 through the built program: user names and log names of wide
// characters, combining marks, right-to-left scripts and bad bytes. The name column
// takes 28 cells, so the columns after it line up, a panel's right border stays at
// column 74, and no name breaks or forges a text log line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/cell_text.h"
#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

RunResult run_in(const TempDir &dir, const std::vector<std::string> &args,
                 const std::vector<std::string> &env = {}) {
  RunOptions opt;
  opt.dir = dir.path;
  opt.env = env;
  return run_tesseda(args, opt);
}

std::vector<std::string> split(const std::string &text, const std::string &end) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

// The cell column (1-based) where the text at byte offset `at` of a row begins.
std::size_t column_at(const std::string &row, std::size_t at) {
  return text_width(row.substr(0, at)) + 1;
}

// The rows of the last panel in a transcript, top border to bottom border.
std::vector<std::string> last_panel(const std::string &transcript) {
  const std::vector<std::string> rows = split(transcript, "\n");
  std::vector<std::string> panel;
  for (const std::string &row : rows) {
    if (row.rfind("  ┌", 0) == 0) panel.clear();
    panel.push_back(row);
  }
  while (!panel.empty() && panel.back().rfind("  └", 0) != 0) panel.pop_back();
  return panel;
}

// Every row of the panel ends with its border at column 74, and the footer is in place.
void expect_frame_in_place(const std::string &transcript) {
  const std::vector<std::string> panel = last_panel(transcript);
  ASSERT_EQ(panel.size(), 8u) << transcript;
  for (const std::string &row : panel) EXPECT_EQ(text_width(row), 74u) << row;
  EXPECT_EQ(column_at(panel[7], panel[7].find(" Software time & size journal ─┘")), 43u);
}

const std::vector<std::string> names = {
    "john smith", "Zoë Müller", "Zoe\u0308 Mu\u0308ller", "李雷", "😀 dev", "דוד לוי",
    "שָׁלוֹם עליכם", "e\u0301\u0301\u0301\u0301\u0301\u0301\u0301", "\u0301lone", "\u200Fab\u200B\u202E",
    "\xff\xfe\xc3", "李李李李李李李李李李李李", "Aaaaaaaaaaaaaaaaaaaaaaaaaaaé x",
};

TEST(Names, ADotInAFolderNameNeverReachesAnotherJournal) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "dir/proj-1.2").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / ".journals").c_str(), 0755), 0);
  ASSERT_EQ(run_in(dir, {"create", "dir/proj-1"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "dir/proj-1", "ann"}).status, 0);
  const std::string other = read_file(dir / "dir/proj-1.td");
  // No overwrite question (the closed input would answer it "n"): a journal of its own.
  for (const std::string name : {"dir/proj-1.2/abs", ".journals/proj", "./dir/proj-1.2/x.v2"}) {
    const RunResult r = run_in(dir, {"create", name});
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out;
  }
  EXPECT_EQ(read_file(dir / "dir/proj-1.td"), other);
  EXPECT_TRUE(file_exists(dir / "dir/proj-1.2/abs.td"));
  EXPECT_TRUE(file_exists(dir / ".journals/proj.td"));
  EXPECT_TRUE(file_exists(dir / "dir/proj-1.2/x.td"));
}

TEST(Names, ALineFeedInANameWritesNoForgedLineIntoTheTextLog) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "p"}).status, 0);
  const RunResult r = run_in(dir, {"login", "p", "ann\n    2 logout  mallory"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("By -> ann?    2 logout  mallory   "), std::string::npos) << r.out;
  const std::string log = read_file(dir / "p.log");
  EXPECT_EQ(split(log, "\r\n").size(), split(log, "\n").size()) << "a line feed without its CR";
  int entries = 0;
  for (const std::string &line : split(log, "\r\n")) {
    EXPECT_NE(line.rfind("    2 logout", 0), 0u) << line;
    if (line.rfind("    1 login   ann?    2 logout  mallory   ", 0) == 0) ++entries;
  }
  EXPECT_EQ(entries, 1) << log;
  EXPECT_EQ(field_text(record_of_file(dir / "p.td").last_name),
            "ann?    2 logout  mallory   ");
}

// The log name in the title block is outside text too: no escape sequence for a
// terminal that shows the text log, no forged line. The files keep their names.
TEST(Names, ALogNameWithControlsWritesNoForgedLineIntoTheTitleBlock) {
  TempDir dir;
  const std::string name = "j\x1b]0;owned\a\x1b[2J\r\n    7 logout  forged entry";
  ASSERT_EQ(run_in(dir, {"create", name}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", name, "ann"}).status, 0);
  EXPECT_TRUE(file_exists(dir / (name + ".td")));
  const std::string log = read_file(dir / (name + ".log"));
  EXPECT_EQ(log.find_first_of("\x1b\a"), std::string::npos) << log;
  EXPECT_EQ(split(log, "\r\n").size(), split(log, "\n").size()) << "a line feed without its CR";
  int titles = 0;
  for (const std::string &line : split(log, "\r\n")) {
    EXPECT_NE(line.rfind("    7 logout", 0), 0u) << line;
    titles += line.rfind(" Text log for j?]0;owned??[2J??    7 logout  forged entry.td created ", 0) == 0;
  }
  EXPECT_EQ(titles, 1) << log;
}

TEST(Names, TextLogColumnsLineUpForAnyName) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "proj"}).status, 0);
  for (const std::string &name : names) {
    ASSERT_EQ(run_in(dir, {"login", "proj", name}).status, 0) << name;
    ASSERT_EQ(run_in(dir, {"logout", "proj", name}).status, 0) << name;
  }
  const std::regex entry(R"(^ +\d+ (login   |logout  ))");
  const std::regex stamps(R"(   \d\d:\d\d:\d\d   \d\d/\d\d/\d\d   -?\d+$)");
  int entries = 0;
  for (const std::string &line : split(read_file(dir / "proj.log"), "\r\n")) {
    if (!std::regex_search(line, entry)) continue;
    ++entries;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, stamps)) << line;
    EXPECT_EQ(column_at(line, std::size_t(m.position(0)) + 3), 46u) << line;  // the time
    EXPECT_EQ(shown_text(line), line) << "written as the screen shows it";
  }
  EXPECT_EQ(entries, 2 * int(names.size()));
}

TEST(Names, PanelColumnsLineUpAndTheBorderStays) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "proj"}).status, 0);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const RunResult login = run_in(dir, {"login", "proj", name});
    ASSERT_EQ(login.status, 0) << login.out;
    expect_frame_in_place(login.out);
    const RunResult info = run_in(dir, {"info", "proj"});
    ASSERT_EQ(info.status, 0) << info.out;
    expect_frame_in_place(info.out);
    const std::string row = last_panel(info.out)[2];
    const std::size_t at = row.rfind(" at ");
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_EQ(column_at(row, at), 50u) << row;  // "Last entry by -> " and 28 cells from 5
    ASSERT_EQ(run_in(dir, {"logout", "proj", name}).status, 0);
  }
}

TEST(Names, LogNamesOfAnyCharactersKeepTheFrame) {
  const std::vector<std::string> log_names = {
      "日本語のプロジェクト名前十八文字", "e\u0301a\u0308o\u0302u\u0300i\u0303", "\u0301\u0302x",
      "a\u200Fb\u200Dc\u2066", "\xe6\x9d\xff", "😀😀😀😀😀😀😀😀😀😀",
  };
  for (const std::string &name : log_names) {
    SCOPED_TRACE(name);
    TempDir dir;
    const RunResult created = run_in(dir, {"create", name});
    ASSERT_EQ(created.status, 0) << created.out;
    expect_frame_in_place(created.out);
    const RunResult info = run_in(dir, {"info", name});
    ASSERT_EQ(info.status, 0) << info.out;
    expect_frame_in_place(info.out);
    // A mark at the start of the name joins the blank before it, as on a terminal.
    EXPECT_NE(info.out.find(shown_text("Info on " + name + ".td ")), std::string::npos)
        << info.out;
  }
}

TEST(Names, AHundredKilobytesOfWideCharacters) {
  TempDir dir;
  std::string wide;
  while (wide.size() < 100 * 1024) wide += "李";
  ASSERT_EQ(run_in(dir, {"create", "proj"}).status, 0);
  const RunResult r = run_in(dir, {"login", "proj", wide, wide});
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 1000);
  EXPECT_EQ(field_text(record_of_file(dir / "proj.td").last_name),
            "李李李李李李李李李 ");  // 27 bytes of whole characters, one blank
  expect_frame_in_place(r.out);
  // A log name the file system refuses: reported, wrapped past column 80 as any long
  // text is, never a character cut in two across rows.
  const RunResult refused = run_in(dir, {"create", wide});
  EXPECT_EQ(refused.status, 9);
  const std::vector<std::string> rows = split(refused.out, "\n");
  ASSERT_GT(rows.size(), 400u);
  for (const std::string &row : rows) {
    ASSERT_LE(text_width(row), 80u) << row;
    ASSERT_TRUE(shown_text(row) == row) << row;
  }
}

TEST(Names, WidthsDoNotDependOnTheLocale) {
  TempDir dir;
  ASSERT_EQ(run_in(dir, {"create", "李雷"}).status, 0);
  ASSERT_EQ(run_in(dir, {"login", "李雷", "Zoe\u0308", "李雷"}).status, 0);
  const std::string utf8 = run_in(dir, {"info", "李雷"}).out;
  EXPECT_EQ(run_in(dir, {"info", "李雷"}, {"LC_ALL=C"}).out, utf8);
  EXPECT_EQ(run_in(dir, {"info", "李雷"}, {"LC_ALL=POSIX", "LANG=POSIX"}).out, utf8);
}

}  // namespace
