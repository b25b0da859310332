// An answer is what the user typed after seeing the question, on a terminal the
// test plays: keys typed ahead of it answer nothing and go back to the shell,
// every byte value as it was typed; a large paste typed ahead is held as far as
// a terminal's input takes it back; bracketed paste is on only while a key is
// awaited, and off again on every way out.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/fake_terminal.h"
#include "support/journal_fixture.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

constexpr char paste_on[] = "\x1b[?2004h";
constexpr char paste_off[] = "\x1b[?2004l";

class TerminalAnswer : public ExistingJournal {
 protected:
  // create's question waits: nothing typed so far answered it.
  void question_waits(PtyTerminal &t) {
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.out();
    ASSERT_TRUE(t.wait_for(paste_on)) << "the wait for the key has begun";
  }
  // Answered with the n typed after the question: nothing changed.
  void answered_no(PtyTerminal &t) {
    t.type("n");
    EXPECT_EQ(t.status(), 8);
    EXPECT_EQ(read_file(dir / "j.td"), old);
  }
};

}  // namespace

// Every byte value typed ahead, in a terminal without line editing or signal
// keys (as a shell's line editor leaves it): none of them answers, not the y in
// them, and all go back to the shell as they were typed, in order.
TEST_F(TerminalAnswer, TypeAheadOfEveryByteValueGoesBackWhole) {
  SKIP_WHEN(give_back_missing());
  std::string every;
  for (int b = 0; b < 256; ++b) every += char(b);
  PtyTerminal t({"create", "j"}, {.dir = dir.path, .raw_mode = true, .typed_first = every});
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
  EXPECT_EQ(t.left_for_shell(), every);
}

// In line mode the line typed ahead goes back as the shell would have read it.
// A Ctrl-C typed literally (after Ctrl-V) is a byte that, given back, would be
// the signal to this very run: it is dropped; other control bytes go back.
TEST_F(TerminalAnswer, TypeAheadInLineModeGoesBackWithoutItsSignalKeys) {
  SKIP_WHEN(give_back_missing());
  PtyTerminal t({"create", "j"}, {.dir = dir.path, .typed_first = "echo AHEAD\r\x01\x16\x03"});
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
  EXPECT_EQ(t.left_for_shell(), "echo AHEAD\n\x01");
}

// 100 KB pasted ahead of the question, with no paste markers (the shell turned
// the mode off): it comes in pieces as the run reads it, and all of it is held,
// none of it a key; what goes back is as much as a terminal's input takes.
TEST_F(TerminalAnswer, HundredKilobytesTypedAheadAnswerNothing) {
  std::string paste;
  while (paste.size() < 100000) paste += "ls -la /tmp/x\r";  // no y, no n
  PtyTerminal t({"create", "j"}, {.dir = dir.path, .typed_first = "ls"});
  std::atomic<bool> typed{false};
  std::thread typist([&] {
    t.type(paste);
    typed = true;
  });
  // What the run writes meanwhile is read, so that neither side waits on the other.
  while (!typed) t.wait_for("\x01 never written", 20);
  typist.join();
  ASSERT_NO_FATAL_FAILURE(question_waits(t));
  ASSERT_NO_FATAL_FAILURE(answered_no(t));
  const std::string left = t.left_for_shell();
  if (give_back_missing().empty()) {
    EXPECT_EQ(left.rfind("lsls -la /tmp/x\n", 0), 0u) << left.substr(0, 40);
    EXPECT_LE(left.size(), 4096u);
  } else {
    skip_part(give_back_missing(), "the paste given back to the shell");
  }
}

// The mode is on while the key is awaited and off once it is read; a run that
// reads no key never sends it, nor one on a dumb terminal; a run ended by a
// signal while it waits turns it off before it ends.
TEST_F(TerminalAnswer, BracketedPasteOnlyWhileAKeyIsAwaited) {
  {
    PtyTerminal t({"create", "j"}, {.dir = dir.path});
    t.answer_every_question(5, 1);
    ASSERT_NO_FATAL_FAILURE(question_waits(t));
    EXPECT_LT(t.out().find("overwrite? y/n"), t.out().find(paste_on)) << "on with the question";
    t.type("q");  // not an answer: the next wait has it on again
    ASSERT_TRUE(t.wait_for(paste_on, 10000, t.out().find(paste_off) + 1)) << t.out();
    ASSERT_NO_FATAL_FAILURE(answered_no(t));
    EXPECT_EQ(count_of(t.out(), paste_on), 2);
    EXPECT_EQ(count_of(t.out(), paste_off), 2);
    EXPECT_GT(t.out().rfind(paste_off), t.out().rfind(paste_on));
  }
  {
    PtyTerminal t({"info", "j"}, {.dir = dir.path});
    t.answer_every_question(5, 1);
    EXPECT_EQ(t.status(), 0);
    EXPECT_EQ(t.out().find("\x1b[?2004"), std::string::npos) << "no key read, no mode";
  }
  {
    // A terminal that takes no escape sequences gets none: the question as text.
    PtyTerminal t({"create", "j"}, {.dir = dir.path, .term = "dumb"});
    ASSERT_TRUE(t.wait_for("overwrite? y/n")) << t.out();
    ASSERT_NO_FATAL_FAILURE(answered_no(t));
    EXPECT_EQ(t.out().find('\x1b'), std::string::npos) << t.out();
  }
  {
    PtyTerminal t({"create", "j"}, {.dir = dir.path});
    t.answer_every_question(5, 1);
    ASSERT_NO_FATAL_FAILURE(question_waits(t));
    t.type("\x03");  // Ctrl-C
    EXPECT_EQ(t.status(), 128 + SIGINT);
    EXPECT_GT(t.out().rfind(paste_off), t.out().rfind(paste_on)) << "left on";
    EXPECT_EQ(read_file(dir / "j.td"), old);
  }
}
