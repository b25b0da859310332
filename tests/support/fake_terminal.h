// A terminal played by the test itself: the program runs on a pseudo-terminal of
// its own, as its controlling terminal, standard input and output. The test sees
// every byte it writes, answers its cursor question when it chooses (late, or
// never, as over a slow link or with nobody at the other end), may type keys
// before the answer, and afterwards reads what is left in the terminal's input
// for the next reader (the shell), and what the terminal showed meanwhile.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

// The question for the cursor's shape that a run may ask.
inline constexpr char shape_question[] = "\x1bP$q q\x1b\\";
// How often the part stands in what a terminal showed (overlapping places counted).
int count_of(const std::string &text, const std::string &part);

struct FakeTerminalPlan {
  std::vector<std::string> args;  // the program's arguments
  std::string dir;                // where it runs
  std::string typed_first;        // keys waiting before the program starts
  std::string keys_before_reply;  // typed as soon as the question is seen
  int reply_after_ms = 0;         // after the question; negative: never
  std::string after_reply;        // typed together with the answer, right behind it
  int watch_ms = 500;             // how long after the end (and the answer) to watch
};

struct FakeTerminalRun {
  int status = -1;             // exit status, or 128 + signal
  bool asked = false;          // the program asked where its cursor was
  bool replied = false;        // the answer was sent (before or after the end)
  double seconds = 0;          // from the start to the program's end
  // Everything the terminal showed: what the program wrote, and what the
  // terminal echoed of its input (an answer that came after the end is echoed).
  std::string shown;
  std::string left_for_shell;  // the terminal's input left for the next reader
};

FakeTerminalRun run_on_fake_terminal(const FakeTerminalPlan &plan);

// Where TIOCSTI may not be used, keys cannot be given back: the reason, or "".
std::string give_back_missing();

// The same terminal played step by step: the test reads what the program writes,
// answers its questions when and as it chooses, types, resizes the window and
// signals the program, and at the end reads what the shell would get.
//
//   PtyTerminal t({"create", "j"}, {.dir = dir.path});
//   ASSERT_TRUE(t.answer_position(5, 1));      // the question at the start
//   ASSERT_TRUE(t.wait_for("overwrite? y/n"));
//   t.type("n");
//   EXPECT_EQ(t.status(), 8);
//   EXPECT_EQ(t.left_for_shell(), "");
//
// The program leads a session of its own (no job control: a stop of an
// orphaned process group does not happen; the tmux tests stop and continue).
struct PtyOptions {
  std::string dir = ".";
  int rows = 25, cols = 80;
  std::string term = "xterm";
  bool ignore_hup = false;     // as under nohup
  bool raw_mode = false;       // the terminal's mode as a shell's line editor leaves it
  std::string typed_first{};   // keys waiting before the program starts
};

class PtyTerminal {
 public:
  PtyTerminal(const std::vector<std::string> &args, const PtyOptions &opt = {});
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal &) = delete;
  PtyTerminal &operator=(const PtyTerminal &) = delete;

  pid_t pid() const { return pid_; }
  // Everything the program wrote so far.
  const std::string &out() const { return out_; }
  // Reads until the text shows in what the program wrote from `from` on; false
  // when the time is up (the test holds the terminal open, so a program that
  // has ended is waited for to the end of the time too).
  bool wait_for(const std::string &text, int timeout_ms = 10000, std::size_t from = 0);
  // How many position questions the program has asked so far (after a read).
  int questions() const;
  // Waits for the next position question not yet answered, then answers it:
  // with the place, or with whatever bytes a terminal might send.
  bool answer_position(int row, int col, int timeout_ms = 10000);
  bool answer_with(const std::string &bytes, int timeout_ms = 10000);
  // From now on every position question is answered at once, with this place.
  void answer_every_question(int row, int col);
  // A question for the cursor shape is answered with these bytes, ahead of the
  // answer to the position question behind it (none: it is not answered).
  void answer_shape_with(const std::string &reply) { shape_reply_ = reply; }
  void type(const std::string &bytes);
  void resize(int rows, int cols);  // the window, as a user drags it: SIGWINCH follows
  // How the program ended: exit status, or 128 + signal; a program that hangs
  // is killed after a generous limit and gives -1, as does one that could not
  // be started.
  int status();
  std::string left_for_shell();  // the terminal's input, as the next reader gets it
  termios mode() const;          // the terminal's mode now

 private:
  void read_more(int wait_ms);
  int master_ = -1;
  int slave_ = -1;  // kept open by the test to read the mode and the input back
  pid_t pid_ = -1;
  std::string out_;
  int answered_ = 0;
  int status_ = -2;
  int auto_row_ = 0, auto_col_ = 0;  // 0: no question answered by itself
  std::string shape_reply_;
  int shapes_answered_ = 0;
  void send_answer(const std::string &bytes);
};
