// A login over a forgotten period in a real terminal: the estimate typed with real keys.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tesseda/header_record.h"

namespace {

TEST(LoginTerminal, EstimateTypedWithRealKeysThenTheEntryPanel) {
  SKIP_WHEN(tmux_missing());
  TempDir dir;
  RunOptions opt;
  opt.dir = dir.path;
  ASSERT_EQ(run_tesseda({"create", "proj"}, opt).status, 0);
  ASSERT_EQ(run_tesseda({"login", "proj", "ann"}, opt).status, 0);

  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("clear; " + shell_quoted(TESSEDA_BIN) + " login proj bob; echo EN''D");
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.capture();
  // From the cleared screen's first row the panel lies on rows 2 to 9; its prompt is row 7.
  EXPECT_EQ(t.rows()[6].rfind("  │   Enter a estimated time", 0), 0u) << t.capture();
  TmuxCursor c = t.cursor();
  EXPECT_EQ(c.x, 67);
  EXPECT_EQ(c.y, 7);
  EXPECT_TRUE(c.visible);

  t.send_text("1");
  t.send_key("Right");  // to the minutes
  t.send_text("3");
  t.send_text("0");
  t.send_key("Enter");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  const std::string screen = t.capture();
  EXPECT_NE(screen.find("Entry logged in proj.log at"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Total project time      -> 01:30:00"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Total log entrys        -> 3"), std::string::npos) << screen;
  EXPECT_TRUE(t.cursor().visible) << "the normal cursor is back after the entry panel";

  const Data d = record_of_file(dir / "proj.td");
  EXPECT_EQ(d.total_time, 5400u);
  EXPECT_EQ(d.total_entrys, 3);
}

}  // namespace
