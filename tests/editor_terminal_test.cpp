// The field editor on a real terminal: tmux runs the editor driver, gets real
// key presses and shows what the terminal displays.
#include <gtest/gtest.h>

#include <string>

#include "support/eventually.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

struct Step {
  const char *key;     // tmux key name
  const char *fields;  // columns 27 to 31 of row 5 afterwards
  int cursor_x;        // column of the cursor afterwards
};

// Hours then minutes: typed, moved about, mended, confirmed.
const Step steps[] = {
    {"1", "1 :  ", 28},      {"2", "12:  ", 28},     {"Home", "12:  ", 27},
    {"9", "91:  ", 28},      {"Left", "91:  ", 27},  {"DC", "1 :  ", 27},
    {"Right", "1 :  ", 28},  {"Right", "1 :  ", 30},
    {"3", "1 :3 ", 31},      {"4", "1 :34", 31},     {"End", "1 :34", 32},
    {"IC", "1 :34", 32},     {"Left", "1 :34", 31},  {"Left", "1 :34", 30},
    {"5", "1 :54", 31},      {"BSpace", "1 :4 ", 30}, {"Up", "1 :4 ", 28},
    {"7", "17:4 ", 28},      {"Enter", "17:4 ", 30}, {"IC", "17:4 ", 30},
    {"8", "17:84", 31},
};

std::string fields_shown(const Tmux &t) {
  std::string row = t.rows()[4];
  row.resize(80, ' ');
  return row.substr(26, 5);
}

TEST(EditorTerminal, TwoFieldsWithRealKeys) {
  SKIP_WHEN(tmux_missing());
  TempDir dir;
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  // The pane's output is kept too: tmux shows no cursor shape, the bytes do.
  const std::string log = dir / "out";
  t.run("tmux pipe-pane -o " + shell_quoted("cat >> " + shell_quoted(log)) + "; clear; " +
        shell_quoted(EDITOR_DRIVER_BIN));
  ASSERT_TRUE(t.wait_for("Estimate"));
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 27 && t.cursor().y == 5; }));
  EXPECT_TRUE(t.cursor().visible);

  bool overwrite = false;
  size_t shape_seen = 0;  // where in the output the last shape change was found
  for (const Step &s : steps) {
    t.send_key(s.key);
    bool reached = eventually([&] {
      TmuxCursor c = t.cursor();
      return fields_shown(t) == s.fields && c.x == s.cursor_x && c.y == 5;
    });
    ASSERT_TRUE(reached) << "after " << s.key << ": [" << fields_shown(t) << "] cursor at "
                         << t.cursor().x;
    if (std::string(s.fields) == "1 :3 ") {
      // The field left behind takes the panel's yellow on red, the one being
      // edited is light grey on black.
      const std::string row = t.capture_escapes();
      EXPECT_NE(row.find("\x1b[93m\x1b[41mEstimate (hours:minutes): 1 :\x1b[37m\x1b[40m3"),
                std::string::npos)
          << row;
    }
    if (std::string(s.key) == "IC") {
      // Overwrite mode shows the steady block cursor, insert mode the default one.
      const char *shape = overwrite ? "\x1b[0 q" : "\x1b[2 q";
      overwrite = !overwrite;
      EXPECT_TRUE(eventually([&] {
        size_t at = read_file(log).find(shape, shape_seen);
        if (at != std::string::npos) shape_seen = at + 1;
        return at != std::string::npos;
      })) << "cursor shape after Insert";
    }
  }
  t.send_key("Enter");
  EXPECT_TRUE(t.wait_for("\nconfirmed [17] [84]\n")) << t.capture();
  // Confirming hid the cursor; the end of the program showed it again.
  EXPECT_TRUE(t.wait_for("\nconfirmed [17] [84]\n$\n"));
  EXPECT_TRUE(t.cursor().visible);
  const std::string out = read_file(log);
  size_t hidden = out.rfind("\x1b[?25l");
  EXPECT_NE(hidden, std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", hidden), std::string::npos);
}

// A lone Esc from the keyboard is told from a key's sequence by the wait after it.
TEST(EditorTerminal, EscAbandons) {
  SKIP_WHEN(tmux_missing());
  TempDir dir;
  Tmux t(dir.path);
  ASSERT_TRUE(t.started());
  t.run("clear; " + shell_quoted(EDITOR_DRIVER_BIN));
  ASSERT_TRUE(t.wait_for("Estimate"));
  ASSERT_TRUE(eventually([&] { return t.cursor().x == 27; }));
  t.send_key("5");
  ASSERT_TRUE(eventually([&] { return fields_shown(t) == "5 :  "; }));
  t.send_key("Escape");
  EXPECT_TRUE(t.wait_for("\nabandoned\n$\n")) << t.capture();
  EXPECT_TRUE(t.cursor().visible);
}

}  // namespace
