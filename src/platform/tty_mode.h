// Raw input mode for terminal descriptors, and the way back to the saved mode.
// Whoever reads from a terminal (keys, the cursor position report) goes through
// here, so one restore covers every way out, signals included. Modes are kept per
// terminal, so standard input and the controlling terminal, when they are one
// terminal, share one saved mode. A mode is never set while SIGTTOU could stop
// the program for it.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

// The modes saved per terminal (standard input and the controlling terminal are
// the only terminals read raw). Signal handlers restore them: what they read is
// volatile sig_atomic_t or written only before they can run.
struct TerminalModes {
  static constexpr int max_saved = 4;
  struct Saved {
    int fd = -1;
    dev_t device = 0;
    termios mode{};
    volatile sig_atomic_t raw = 0;     // in raw mode now
    volatile sig_atomic_t wanted = 0;  // raw mode wanted, also while stopped
  };
  Saved saved[max_saved];
  volatile sig_atomic_t saved_count = 0;
};

// Saves the terminal's mode (once) and enters raw mode: no echo, no line
// editing, reads of single bytes; Ctrl-C, Ctrl-\ and Ctrl-Z still send their
// signals. False when fd is no terminal. In the terminal's background the mode
// is left alone until a continue brings the program to the foreground.
bool tty_raw_begin(TerminalModes &m, int fd);
// Raw mode is wanted on fd's terminal now (by a read under way).
bool tty_raw_wanted(const TerminalModes &m, int fd);
// Back to the mode saved for fd's terminal.
void tty_raw_end(TerminalModes &m, int fd);
// Back to every saved mode; what was raw stays wanted. Safe in a signal handler.
void tty_restore_all(TerminalModes &m);
// After a stop, raw mode comes back where it was wanted. Safe in a signal handler.
void tty_raw_resume(TerminalModes &m);
// The program is in the foreground of the terminal at fd; safe in a signal handler.
bool tty_in_foreground(int fd);
// The terminal at fd is the program's own, and another process group has its
// foreground: a read of it would stop the program.
bool tty_in_background(int fd);
// Both descriptors are one terminal.
bool tty_same_terminal(int a, int b);
