/*
 * Runs the program inside a tmux pane and checks what a user would see: the panel's rows, its
 * colours, the cursor and the terminal settings left behind. Each test types one shell line that
 * ends by printing END, waits for that word, and then compares the captured screen row by row. The
 * plain rows give the text and position; a second capture with escapes gives the colours.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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
  // Pads or cuts to 25 rows, so a fixed index such as coloured[23] stays in range even when the
  // capture is shorter.
  lines.resize(25);
  return lines;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WHEN(tmux_missing());
  }
  TempDir dir;
};

}  // namespace

TEST_F(Terminal, UsagePanelBelowThePromptInItsColoursThenAPlainShell) {
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  // The quotes in EN''D keep the typed command from matching: only the shell's output reads END,
  // so the wait cannot end before the program has.
  t.run("stty -g > before; clear; " + program + "; stty -g > after; echo EN''D");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  const std::vector<std::string> rows = t.rows();
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1].rfind("  ┌─ Tesseda ─", 0), 0u) << rows[1];
  // Between the borders lie 70 columns: 3 blanks, 26 characters of title and 41 blanks.
  EXPECT_EQ(rows[2], "  │   *** Command Line Usage ***" + std::string(41, ' ') + "│");
  EXPECT_EQ(rows[8].rfind("  └─", 0), 0u);
  EXPECT_EQ(rows[9], "");
  EXPECT_EQ(rows[10], "END");  // the shell's next output is on the cursor's row
  EXPECT_EQ(rows[11], "$");
  const TmuxCursor c = t.cursor();
  // The cursor counts from 1 and rows from 0, so rows[11] is y 12; x 3 is the column after "$ ".
  EXPECT_EQ(c.y, 12);
  EXPECT_EQ(c.x, 3);
  EXPECT_TRUE(c.visible);

  const std::vector<std::string> coloured = lines_of(t.capture_escapes());
  const std::vector<std::string> panel_colours = colours_in(coloured[2]);
  EXPECT_NE(std::find(panel_colours.begin(), panel_colours.end(), "37"), panel_colours.end())
      << coloured[2];
  EXPECT_NE(std::find(panel_colours.begin(), panel_colours.end(), "44"), panel_colours.end());
  // Rows after the panel must carry no colour, which shows that the panel's colours were reset.
  EXPECT_TRUE(colours_in(coloured[10]).empty()) << coloured[10];
  EXPECT_TRUE(colours_in(coloured[11]).empty()) << coloured[11];
  EXPECT_EQ(read_file(dir / "before"), read_file(dir / "after"));
}

TEST_F(Terminal, ErrorPanelsAtTheBottomScrollTheTerminal) {
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  // 23 newlines put the prompt's cursor on row 24.
  t.run("clear; printf '\\n%.0s' $(seq 23); " + program + " fo\x1b[2J; echo EN''D");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  const std::vector<std::string> rows = t.rows();
  // Error panel, usage panel, END and the prompt: all scrolled up one more row by
  // the prompt's own newline.
  EXPECT_EQ(rows[4].rfind("  ┌─ Tesseda ─", 0), 0u) << t.capture();
  // The escape byte in the argument must appear as '?'; sent raw, the sequence would clear the
  // screen.
  EXPECT_EQ(rows[6].rfind("  │ Error 2 -> Unknown command fo?[2J ", 0), 0u) << rows[6];
  EXPECT_EQ(rows[14].rfind("  ┌─ Tesseda ─", 0), 0u) << t.capture();
  EXPECT_EQ(rows[21].rfind("  └─", 0), 0u);
  EXPECT_EQ(rows[23], "END");
  EXPECT_EQ(rows[24], "$");
  const std::vector<std::string> coloured = lines_of(t.capture_escapes());
  const std::vector<std::string> error_colours = colours_in(coloured[6]);
  EXPECT_NE(std::find(error_colours.begin(), error_colours.end(), "93"), error_colours.end())
      << coloured[6];
  EXPECT_NE(std::find(error_colours.begin(), error_colours.end(), "41"), error_colours.end());
  EXPECT_TRUE(colours_in(coloured[23]).empty()) << coloured[23];
  EXPECT_TRUE(t.cursor().visible);
}

TEST_F(Terminal, NoColorDrawsThePanelWithoutColour) {
  Tmux t(dir.path, {"NO_COLOR=1"});
  ASSERT_TRUE(t.started());
  t.run("clear; " + program + " nope; echo EN''D");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  EXPECT_EQ(t.rows()[3].rfind("  │ Error 2 -> Unknown command nope ", 0), 0u);
  EXPECT_TRUE(colours_in(t.capture_escapes()).empty()) << t.capture_escapes();
}
