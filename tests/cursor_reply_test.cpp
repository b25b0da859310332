// The cursor question on a terminal that answers late or never, with keys typed
// around it: the answer never reaches the shell's next line, the keys the run
// does not read are the shell's, in order, and nothing past the answer is read.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "support/fake_terminal.h"
#include "support/journal_fixture.h"
#include "support/journal_record.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "tesseda/header_record.h"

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
    const std::string journal = existing_journal(dir);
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

namespace {

constexpr char insert_key[] = "\x1b[2~";

// The cursor shapes the run sent, in order ("ESC [ n SP q").
std::vector<std::string> shapes_sent(const std::string &out) {
  std::vector<std::string> shapes;
  for (std::size_t at = out.find(" q"); at != std::string::npos; at = out.find(" q", at + 1)) {
    const std::size_t start = out.rfind("\x1b[", at);
    if (start != std::string::npos && at - start <= 3) shapes.push_back(out.substr(start, at - start + 2));
  }
  return shapes;
}

struct ShapeCase {
  const char *name;
  std::string reply;  // to the shape question; none: not answered
  std::string set_back;
};

const ShapeCase shape_cases[] = {
    {"Answered", "\x1bP1$r4 q\x1b\\", "\x1b[4 q"},
    {"AnsweredTheOlderWay", "\x1bP0$r6 q\x1b\\", "\x1b[6 q"},
    {"NotUnderstood", "\x1bP0$r\x1b\\", "\x1b[0 q"},
    {"AbsurdShape", "\x1bP1$r99 q\x1b\\", "\x1b[0 q"},
    {"OtherSetting", "\x1bP1$r0m\x1b\\", "\x1b[0 q"},
    {"Never", "", "\x1b[0 q"},
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class CursorShape : public ::testing::TestWithParam<ShapeCase> {};

// The block cursor of overwrite mode, then insert mode again, then the end:
// the terminal is asked once, when the block is first set, and from then on the
// normal cursor is the shape it reported (its default where it said none that
// can be set back). Nothing of its reply is a key or is left for the shell.
TEST_P(CursorShape, SetBackAsTheTerminalReportedIt) {
  const ShapeCase &c = GetParam();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(open_period(dir));
  PtyTerminal t({"login", "j", "bob"}, {.dir = dir.path});
  t.answer_shape_with(c.reply);
  t.answer_every_question(5, 1);
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.out();
  EXPECT_TRUE(shapes_sent(t.out()).empty()) << "no shape before the block";
  t.type(insert_key);
  ASSERT_TRUE(t.wait_for("\x1b[2 q")) << t.out();
  EXPECT_LT(t.out().find(shape_question), t.out().find("\x1b[2 q")) << "asked before the block";
  t.type("1");
  t.type(insert_key);
  t.type(insert_key);
  t.type(insert_key);
  t.type("\r5\r");
  EXPECT_EQ(t.status(), 0);
  EXPECT_EQ(record_of_file(dir / "j.td").total_time, 3600u + 5 * 60) << "the reply typed nothing";
  const std::vector<std::string> shapes = shapes_sent(t.out());
  const std::vector<std::string> want = {"\x1b[2 q", c.set_back, "\x1b[2 q", c.set_back,
                                         c.set_back, c.set_back};  // the entry panel, the way out
  EXPECT_EQ(shapes, want);
  EXPECT_EQ(t.out().find(shape_question), t.out().rfind(shape_question)) << "asked once";
  EXPECT_EQ(t.left_for_shell(), "");
}

INSTANTIATE_TEST_SUITE_P(Terminal, CursorShape, ::testing::ValuesIn(shape_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// A run that never shows the block sends no shape at all, before or after:
// info, and an estimate typed in insert mode.
TEST(CursorShapeUntouched, WithoutTheBlockNoShapeIsSent) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(open_period(dir));
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"info", "j"}, std::vector<std::string>{"login", "j", "bob"}}) {
    PtyTerminal t(args, {.dir = dir.path});
    t.answer_shape_with("\x1bP1$r4 q\x1b\\");
    t.answer_every_question(5, 1);
    if (args[0] == "login") {
      ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.out();
      t.type("1\r\r");
    }
    EXPECT_EQ(t.status(), 0) << args[0];
    EXPECT_EQ(t.out().find(shape_question), std::string::npos) << args[0];
    EXPECT_TRUE(shapes_sent(t.out()).empty()) << args[0] << "\n" << t.out();
  }
}

// Behind a relay that delays every answer 1.5 s: the first answer comes after
// the start stopped waiting for it; a resize while the estimate waits draws
// nothing until its answer has come, the key typed meanwhile is kept, and the
// field lands on the row the terminal reports.
TEST(SlowLink, ResizeInTheEstimateWaitsForTheAnswer) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(open_period(dir));
  PtyTerminal t({"login", "j", "bob"}, {.dir = dir.path});
  ASSERT_TRUE(t.wait_for("\x1b[6n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(t.answer_position(25, 1));
  ASSERT_TRUE(t.wait_for("( hrs, min )")) << t.out();
  ASSERT_TRUE(t.wait_for("\x1b[?2004h")) << "the estimate waits";
  const std::size_t before_resize = t.out().size();
  t.resize(30, 80);
  ASSERT_TRUE(t.wait_for("\x1b[6n", 10000, before_resize)) << "asked where the cursor went";
  t.type("1");  // before the answer
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(t.out().substr(before_resize).find("1 "), std::string::npos) << "drawn before the answer";
  const std::size_t at_answer = t.out().size();
  ASSERT_TRUE(t.answer_position(27, 67));  // the rows moved down by six
  ASSERT_TRUE(t.wait_for("\x1b[27;67H", 10000, at_answer)) << t.out().substr(at_answer);
  ASSERT_TRUE(t.wait_for("1 ", 10000, at_answer)) << "the kept key";
  t.type("\r30\r");
  t.answer_every_question(27, 1);
  EXPECT_EQ(t.status(), 0);
  EXPECT_EQ(record_of_file(dir / "j.td").total_time, 3600u + 30 * 60);
  EXPECT_EQ(t.left_for_shell(), "");
}

// Ctrl-C while the end of the run waits for a late answer: the run still reads
// the answer before it ends, so the shell never gets it.
TEST(SlowLink, CtrlCDuringTheEndOfRunWait) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(open_period(dir));
  PtyTerminal t({"info", "j"}, {.dir = dir.path});
  ASSERT_TRUE(t.wait_for("\x1b[6n"));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.wait_for("\x1b[0m\x1b[?25h")) << "the panel shown, the end begun";
  t.type("\x03");
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(1500));
  ASSERT_TRUE(t.answer_position(5, 1));
  EXPECT_EQ(t.status(), 128 + SIGINT);
  EXPECT_EQ(t.left_for_shell(), "");
  EXPECT_EQ(t.out().find("5;1R"), std::string::npos) << "echoed for the shell";
}

}  // namespace
