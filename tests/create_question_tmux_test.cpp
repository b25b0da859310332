// Create's overwrite question on a real terminal: the panel, the cursor waiting
// after "y/n" on the question's row, and the answer typed as a key.
#include <gtest/gtest.h>

#include "support/journal_record.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

int row_showing(const std::vector<std::string> &rows, const std::string &text) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find(text) != std::string::npos) return int(i) + 1;
  return 0;
}

// The 1-based column where the text begins in a row of UTF-8 characters.
int column_of(const std::string &row, const std::string &text) {
  const std::size_t at = row.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (std::size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
  return column;
}

}  // namespace

TEST(CreateQuestion, WaitsAfterTheQuestionUntilYIsTyped) {
  SKIP_WHEN(tmux_missing());
  TempDir dir;
  const std::string old = new_journal_image("03/01/96", "10:20:30");
  write_file(dir / "proj.td", old);
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("clear; " + shell_quoted(TESSEDA_BIN) + " create proj; echo EN''D");
  ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.capture();

  std::vector<std::string> rows = t.rows();
  const int question = row_showing(rows, "a file of that name already exists, overwrite? y/n");
  ASSERT_GT(question, 5) << t.capture();
  EXPECT_EQ(column_of(rows[question - 1], "y/n"), 53) << "the text ends at column 55";
  EXPECT_NE(rows[question - 6].find("┌─ Tesseda"), std::string::npos) << "the frame's top";
  EXPECT_NE(rows[question - 4].find("Warning !!"), std::string::npos);

  t.send_text("q");  // not an answer: nothing moves
  TmuxCursor c = t.cursor();
  EXPECT_EQ(c.x, 58);
  EXPECT_EQ(c.y, question);
  EXPECT_EQ(read_file(dir / "proj.td"), old);

  t.send_text("y");
  ASSERT_TRUE(t.wait_for("END")) << t.capture();
  EXPECT_NE(t.capture().find("proj.td created at"), std::string::npos) << t.capture();
  const std::string now = read_file(dir / "proj.td");
  ASSERT_EQ(now.size(), 400u);
  EXPECT_NE(now, old);
  EXPECT_EQ(now.substr(28, 8), std::string("new log\0", 8));
  EXPECT_TRUE(file_exists(dir / "proj.log")) << "the new journal's title block";
}
