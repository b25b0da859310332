// Names of wide characters and combining marks on a real terminal (tmux): the panel
// the terminal shows is the panel the screen model holds, cell for cell, and its
// right border stands at column 74.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cell_text.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

const std::string program = shell_quoted(TESSEDA_BIN);

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the command line on a cleared terminal and gives back the rows it shows. Each
// run ends with a mark of its own, so the last run's mark is never taken for it.
std::vector<std::string> on_terminal(Tmux &t, const TempDir &dir, const std::string &line) {
  static int runs = 0;
  std::string mark = "END";
  mark += std::to_string(++runs) + ".";
  write_file(dir / "step.sh", "clear; " + line + "; echo " + mark + "\n");
  t.run("clear; . ./step.sh");
  if (!t.wait_for(mark)) return {"<no " + mark + ">", t.capture()};
  return t.rows();
}

// The panel on rows 2 to 9: every row's border (or corner) at column 74.
void expect_border_at_74(const std::vector<std::string> &rows) {
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(rows[1].rfind("  ┌─ Tesseda ─", 0), 0u) << rows[1];
  EXPECT_EQ(rows[8].rfind("  └─", 0), 0u) << rows[8];
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(text_width(rows[r]), 74u) << rows[r];
    const std::string end = rows[r].substr(rows[r].size() - 3);
    EXPECT_TRUE(end == "│" || end == "┐" || end == "┘") << rows[r];
  }
}

// Times and dates as placeholders: the terminal's run and the headless one differ there.
std::string masked(const std::string &row) {
  static const std::regex stamp(R"(\d\d[:/]\d\d[:/]\d\d)");
  return std::regex_replace(row, stamp, "##:##:##");
}

struct Journal {
  std::string label, log_name, user_name;
};

void PrintTo(const Journal &j, std::ostream *out) { *out << j.label; }

class NamesOnTerminal : public ::testing::TestWithParam<Journal> {
 protected:
  void SetUp() override {
    SKIP_WHEN(tmux_missing());
  }
  // Runs the command on the terminal, and headless in a twin folder: the rows the
  // terminal shows are the rows of the transcript, cell for cell.
  std::vector<std::string> shown(Tmux &t, const std::vector<std::string> &args) {
    std::string line = program;
    for (const std::string &a : args) line += ' ' + shell_quoted(a);
    const std::vector<std::string> rows = on_terminal(t, dir, line);
    RunOptions opt;
    opt.dir = twin.path;
    const std::vector<std::string> transcript = lines_of(run_tesseda(args, opt).out);
    EXPECT_EQ(transcript.size(), 9u);
    for (std::size_t r = 0; r < transcript.size() && r < rows.size(); ++r)
      EXPECT_EQ(masked(rows[r]), masked(transcript[r])) << args[0] << " row " << r + 1;
    return rows;
  }
  TempDir dir, twin;
};

TEST_P(NamesOnTerminal, PanelAsTheModelHoldsItWithTheBorderAt74) {
  const Journal &j = GetParam();
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  const std::vector<std::string> created = shown(t, {"create", j.log_name});
  expect_border_at_74(created);
  EXPECT_NE(created[3].find(j.log_name + ".td created at "), std::string::npos) << created[3];

  // A long log name runs over the border of the entry's first line, in the model
  // as on the terminal; the name's own line keeps it.
  const std::vector<std::string> logged = shown(t, {"login", j.log_name, j.user_name});
  EXPECT_NE(logged[3].find("│ By -> " + j.user_name + " "), std::string::npos) << logged[3];
  EXPECT_EQ(text_width(logged[3]), 74u) << logged[3];

  const std::vector<std::string> info = shown(t, {"info", j.log_name});
  expect_border_at_74(info);
  const std::size_t at = info[3].rfind(" at ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text_width(info[3].substr(0, at)), 49u) << info[3];  // " at" from column 50
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesOnTerminal,
    testing::Values(Journal{"Cjk", "日本語のプロジェクト名前十八文字です", "李雷"},
                    Journal{"CombiningMarks", "e\u0301a\u0308o\u0302u\u0300-pro\u0301j\u0308",
                            "Zoe\u0308 Mu\u0308ller"},
                    Journal{"Emoji", "proj", "😀 dev"}),
    [](const testing::TestParamInfo<Journal> &p) { return p.param.label; });

}  // namespace
