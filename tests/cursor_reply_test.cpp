// The cursor question on a terminal that answers late or never, with keys typed
// around it: the answer never reaches the shell's next line, the keys the run
// does not read are the shell's, in order, and nothing past the answer is read.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "support/fake_terminal.h"
#include "support/journal_record.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

constexpr int never = -1;

struct ReplyCase {
  const char *name;
  int reply_after_ms;
  std::string typed_first, keys_before_reply, after_reply;
  std::string left_for_shell;  // what the shell reads next
  bool asks = true;
  bool gives_back = false;     // needs the system to let keys go back
};

const ReplyCase reply_cases[] = {
    {"AtOnce", 0, "", "", "", ""},
    {"After1500ms", 1500, "", "", "", ""},
    {"After2500ms", 2500, "", "", "", ""},
    {"After4000ms", 4000, "", "", "", ""},
    {"Never", never, "", "", "", ""},
    // Keys already waiting: the program does not ask, and never reads them.
    {"KeysWaitingAtStart", 0, "echo AHEAD\r", "", "", "echo AHEAD\n", false},
    {"LineNotEndedWaitingAtStart", 0, "ech", "", "", "ech", false},
    // Keys typed right behind the answer are never read (they came in raw mode:
    // the Enter stays a carriage return, as the shell's line editor takes it).
    {"KeysBehindTheAnswer", 0, "", "", "echo AFTER\r", "echo AFTER\r"},
    {"KeysBehindALateAnswer", 1500, "", "", "echo AFTER\r", "echo AFTER\r"},
    // Keys typed before the answer are read with it, and given back in order.
    {"KeysBeforeTheAnswer", 0, "", "echo BEFORE\r", "", "echo BEFORE\n", true, true},
    {"KeysAroundALateAnswer", 1500, "", "echo BE", "FORE\r", "echo BEFORE\n", true, true},
    {"KeysBeforeAnAnswerThatNeverComes", never, "", "echo BEFORE\r", "", "echo BEFORE\n", true,
     true},
};

void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }

class CursorReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(CursorReply, NothingReachesTheShellButItsOwnKeys) {
  const ReplyCase &c = GetParam();
  if (c.gives_back) SKIP_WHEN(give_back_missing());
  TempDir dir;
  FakeTerminalPlan plan;
  plan.args = {"info", "j"};  // a run that reads no key: message 3, status 10
  plan.dir = dir.path;
  plan.typed_first = c.typed_first;
  plan.keys_before_reply = c.keys_before_reply;
  plan.reply_after_ms = c.reply_after_ms;
  plan.after_reply = c.after_reply;
  const FakeTerminalRun run = run_on_fake_terminal(plan);
  EXPECT_EQ(run.status, 10);
  EXPECT_EQ(run.asked, c.asks);
  EXPECT_NE(run.shown.find("find log file"), std::string::npos) << "the panel was drawn";
  EXPECT_EQ(run.left_for_shell, c.left_for_shell);
  // The terminal echoes what arrives after the end: a late answer would show
  // (the program itself never writes an answer).
  EXPECT_EQ(run.shown.find("[5;1R"), std::string::npos) << run.shown;
  EXPECT_EQ(run.left_for_shell.find('\x1b'), std::string::npos) << "no part of the answer";
}

INSTANTIATE_TEST_SUITE_P(Terminal, CursorReply, ::testing::ValuesIn(reply_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// Keys typed before the answer came before the question was shown: they answer
// nothing and go back to the shell. The key typed after the question answers it,
// also while the answer is still on its way.
TEST(CursorReplyKeys, OnlyKeysTypedAfterTheQuestionAnswerIt) {
  for (int reply_after_ms : {0, 1500}) {
    TempDir dir;
    const std::string journal = new_journal_image("03/01/96", "10:20:30");
    write_file(dir / "j.td", journal);
    PtyTerminal t({"create", "j"}, {.dir = dir.path});
    ASSERT_TRUE(t.wait_for("\x1b[6n")) << t.out();
    const auto asked = std::chrono::steady_clock::now();
    t.type("y");
    if (reply_after_ms == 0) {
      ASSERT_TRUE(t.answer_position(5, 1));
    }
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.out();
    t.type("n");
    if (reply_after_ms > 0) {
      std::this_thread::sleep_until(asked + std::chrono::milliseconds(reply_after_ms));
      ASSERT_TRUE(t.answer_position(5, 1));
    }
    EXPECT_EQ(t.status(), 8) << reply_after_ms;
    EXPECT_EQ(t.out().find("[5;1R"), std::string::npos) << t.out();
    EXPECT_EQ(read_file(dir / "j.td"), journal);
    if (give_back_missing().empty()) EXPECT_EQ(t.left_for_shell(), "y") << reply_after_ms;
    else skip_part(give_back_missing(), "the key typed before the question back for the shell");
  }
}

}  // namespace
