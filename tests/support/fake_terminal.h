// A terminal played by the test itself: the program runs on a pseudo-terminal of
// its own, as its controlling terminal, standard input and output. The test sees
// every byte it writes, answers its cursor question when it chooses (late, or
// never, as over a slow link or with nobody at the other end), may type keys
// before the answer, and afterwards reads what is left in the terminal's input
// for the next reader (the shell), and what the terminal showed meanwhile.
#pragma once

#include <string>
#include <vector>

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
