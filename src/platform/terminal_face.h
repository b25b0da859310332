// The interactive face: the screen model mirrored onto a VT terminal. The face is
// an object with its own output, a descriptor or (for tests) a string, so what it
// sends can be checked byte for byte. The console calls these after each change of
// the model; output is held back and written in large chunks at each flush.
#pragma once

#include <cstddef>
#include <string>

#include "platform/screen.h"

struct TerminalFace {
  int fd = -1;          // where the bytes go; -1 keeps them in `sent`
  std::string sent;     // everything written, when fd is -1
  std::string pending;  // held back until the next flush
  bool colour = true;   // false under NO_COLOR: positions and text only
  int x = -1, y = -1;   // where the terminal's cursor is; -1 when not known
  int attr = -1;        // the colours in force; -1 when not known
};

// The cells one screen_put changed, each glyph written once (a wide one over its
// right half too), and the scrolls it made, before and after.
void face_show(TerminalFace &f, const Screen &s, const ScreenPut &put);
// A newline of standard output; scrolled when it was on the last row.
void face_newline(TerminalFace &f, const Screen &s, bool scrolled);
void face_cursor_shape(TerminalFace &f, int shape);
// Puts the terminal's cursor where the model's is and writes what is held back.
void face_flush(TerminalFace &f, const Screen &s);
// Every row again from the model, then its cursor and cursor shape: the terminal
// was someone else's meanwhile (a stop and a continue).
void face_redraw(TerminalFace &f, const Screen &s);
// The way out: default colours, a visible cursor of the default shape, and the
// cursor at column 1 of `row`, the screen scrolled first when row lies below it;
// a row of 0 leaves the cursor where it is.
void face_close(TerminalFace &f, const Screen &s, int row);

// The bytes of that way out, for a signal handler too: no allocation. Gives the
// length written into out (64 bytes are always enough).
std::size_t restore_sequence(char *out, std::size_t size, int row, int rows);
constexpr std::size_t restore_sequence_max = 64;

// Standard output is a terminal, and TERM names a usable one.
bool terminal_face_usable();
// The terminal's size; false when the descriptor is no terminal.
bool terminal_size(int fd, int &rows, int &cols);
// A terminal too small for a panel is used as no terminal at all.
bool terminal_holds_panel(int rows, int cols);
// Writes all of the bytes, as far as the descriptor takes them; false when it
// does not take them all.
bool write_all(int fd, const char *data, std::size_t size);
// Standard output's write_all; the reason noted when it fails.
bool write_stdout(const std::string &bytes);
