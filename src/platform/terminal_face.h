// The interactive face: the screen model mirrored onto a VT terminal on standard
// output. The console calls these after each change of the model; output is kept
// in a buffer and written in large chunks at each flush.
#pragma once

#include "platform/screen.h"

// Standard output is a terminal, and TERM names a usable one.
bool terminal_face_usable();
// Sizes the model to the terminal, asks the terminal where its cursor is and puts
// the model's cursor there.
void terminal_face_open(Screen &model);
// The cell was written at (x, y), a wide one over the next cell too; scrolled when the
// cursor's wrap scrolled the screen.
void terminal_put(const Screen &s, int x, int y, const Cell &c, bool scrolled);
// A newline of standard output; scrolled when it was on the last row.
void terminal_newline(const Screen &s, bool scrolled);
void terminal_cursor_shape(int shape);
// Puts the terminal's cursor where the model's is and writes what is buffered.
void terminal_flush(const Screen &s);
// Flushes and gives the terminal back its default colours and cursor.
void terminal_close(const Screen &s);
// The same reset from a signal handler: one write(2), nothing else.
void terminal_emergency_reset();
// Writes all of the bytes to standard output, as far as it takes them.
void write_stdout(const std::string &bytes);
