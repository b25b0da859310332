// Raw input mode for terminal descriptors, and the way back to the saved mode.
// Whoever reads from a terminal (keys, the cursor position report) goes through
// here, so one restore covers every way out, signals included.
#pragma once

// Saves the descriptor's mode (once per descriptor) and enters raw mode: no echo,
// no line editing, no signals, reads of single bytes. False when fd is no terminal.
bool tty_raw_begin(int fd);
// Back to the mode saved for fd.
void tty_raw_end(int fd);
// Back to every saved mode; safe in a signal handler.
void tty_restore_all();
