// The terminal at its limits, on a terminal the test plays: the smallest window
// that holds a panel (80 columns, 10 rows) and the sizes just below it, at the
// start, at a resize while the question waits and at a continue; answers to the
// cursor question of absurd value or length.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/fake_terminal.h"
#include "support/journal_fixture.h"
#include "support/journal_record.h"
#include "support/temp_dir.h"
#include "tesseda/header_record.h"

namespace {

struct Size {
  int cols, rows;
  bool panel;  // holds a panel: drawn with positions and colours, else plain text
};

const Size sizes[] = {{80, 10, true}, {79, 10, false}, {80, 9, false}, {79, 25, false}};

// What the program wrote holds cursor positions (a panel drawn in place).
bool has_positions(const std::string &out) {
  static const std::regex position("\x1b\\[[0-9]+;[0-9]+H");
  return std::regex_search(out, position);
}

std::string size_name(const Size &s) { return std::to_string(s.cols) + "x" + std::to_string(s.rows); }

class TerminalLimits : public ExistingJournal {};

// create's question from a window of each size, answered n.
TEST_F(TerminalLimits, APanelAtTheStartFromEightyByTen) {
  for (const Size &s : sizes) {
    PtyTerminal t({"create", "j"}, {.dir = dir.path, .rows = s.rows, .cols = s.cols});
    t.answer_every_question(1, 1);
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << size_name(s) << "\n" << t.out();
    t.type("n");
    EXPECT_EQ(t.status(), 8) << size_name(s);
    EXPECT_EQ(has_positions(t.out()), s.panel) << size_name(s) << "\n" << t.out();
    EXPECT_EQ(read_file(dir / "j.td"), old);
  }
}

// Resized to each size while the question waits, then answered y: the notice
// that follows is a panel in place, or plain text.
TEST_F(TerminalLimits, APanelAfterAResizeFromEightyByTen) {
  for (const Size &s : sizes) {
    write_file(dir / "j.td", old);
    PtyTerminal t({"create", "j"}, {.dir = dir.path});
    t.answer_every_question(25, 1);
    ASSERT_TRUE(t.wait_for("\x1b[?2004h")) << "the question waits";
    t.resize(s.rows, s.cols);
    const std::size_t resized = t.out().size();
    t.type("y");
    EXPECT_EQ(t.status(), 0) << size_name(s);
    const std::string after = t.out().substr(resized);
    const std::size_t notice = after.find("┌");
    ASSERT_NE(after.find("j.td created at", notice), std::string::npos) << size_name(s) << "\n" << after;
    EXPECT_EQ(has_positions(after.substr(notice)), s.panel) << size_name(s) << "\n" << after;
  }
}

// Stopped, resized to each size, continued: the question comes again below the
// terminal's cursor as a panel, or as plain text; either way it answers.
TEST_F(TerminalLimits, APanelAfterAContinueFromEightyByTen) {
  for (const Size &s : sizes) {
    PtyTerminal t({"create", "j"}, {.dir = dir.path});
    t.answer_every_question(25, 1);
    ASSERT_TRUE(t.wait_for("\x1b[?2004h")) << "the question waits";
    kill(t.pid(), SIGSTOP);
    t.resize(s.rows, s.cols);
    const std::size_t stopped = t.out().size();
    kill(t.pid(), SIGCONT);
    ASSERT_TRUE(t.wait_for("overwrite? y/n", 10000, stopped)) << size_name(s) << "\n" << t.out();
    EXPECT_EQ(has_positions(t.out().substr(stopped)), s.panel) << size_name(s) << "\n"
                                                               << t.out().substr(stopped);
    t.type("n");
    EXPECT_EQ(t.status(), 8) << size_name(s);
  }
}

struct Reply {
  const char *what;
  std::string reply;  // the first answer to the question after the resize
  std::string real;   // the answer that follows it, if the first is none
  int field_row;      // where the estimate's fields are then drawn
};

const std::string seven_digits = "\x1b[1234567;67R";

const Reply replies[] = {
    {"row and column 0", "\x1b[0;0R", "", 1},
    {"the largest numbers an answer has", "\x1b[999999;999999R", "", 30},
    {"a number too long: keys, then the answer", seven_digits, "\x1b[26;67R", 26},
    {"3000 digits: keys, then the answer", "\x1b[" + std::string(3000, '9') + ";1R", "\x1b[26;67R", 26},
};

// After a resize the estimate's fields go to the row the answer names, kept on
// the screen; what is no answer types nothing, and nothing of it is left for
// the shell.
TEST(TerminalReplies, AbsurdAnswersAfterAResize) {
  for (const Reply &r : replies) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(open_period(dir));
    PtyTerminal t({"login", "j", "bob"}, {.dir = dir.path});
    ASSERT_TRUE(t.answer_position(25, 1));
    ASSERT_TRUE(t.wait_for("\x1b[?2004h")) << "the estimate waits";
    const std::size_t resized = t.out().size();
    t.resize(30, 80);
    ASSERT_TRUE(t.wait_for("\x1b[6n", 10000, resized)) << r.what;
    ASSERT_TRUE(t.answer_with(r.reply + r.real));
    t.type("1");
    ASSERT_TRUE(t.wait_for("1 ", 10000, resized)) << r.what;
    const std::string after = t.out().substr(resized);
    EXPECT_NE(after.find("\x1b[" + std::to_string(r.field_row) + ";67H"), std::string::npos)
        << r.what << "\n" << after;
    t.type("\r30\r");
    t.answer_every_question(30, 1);
    EXPECT_EQ(t.status(), 0) << r.what;
    EXPECT_EQ(record_of_file(dir / "j.td").total_time, 3600u + 30 * 60) << r.what;
    EXPECT_EQ(t.left_for_shell(), "") << r.what;
  }
}

}  // namespace
