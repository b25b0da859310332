// The interactive face: the screen model mirrored onto a VT terminal. The face is
// an object with its own output, a descriptor or (for tests) a string, so what it
// sends can be checked byte for byte. The console calls these after each change of
// the model; output is held back and written in large chunks at each flush.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

#include "platform/failure_reason.h"
#include "platform/screen.h"

struct TerminalFace {
  int fd = -1;          // where the bytes go; -1 keeps them in `sent`
  std::string sent;     // everything written, when fd is -1
  std::string pending;  // held back until the next flush
  bool colour = true;   // false under NO_COLOR: positions and text only
  int x = -1, y = -1;   // where the terminal's cursor is; -1 when not known
  int attr = -1;        // the colours in force; -1 when not known
  // The block cursor was shown: from then on the shape the terminal had is set
  // back (for the normal cursor and on the way out); before, no shape is sent.
  volatile sig_atomic_t block_shown = 0;
  // Continued after a stop: the terminal was others' meanwhile, so a write
  // that the stop interrupted is not made (its rows are others' now).
  volatile sig_atomic_t continued = 0;
};

// The cells one screen_put changed, each glyph written once (a wide one over its
// right half too), and the scrolls it made, before and after.
void face_show(TerminalFace &f, const Screen &s, const ScreenPut &put);
// A newline of standard output; scrolled when it was on the last row.
void face_newline(TerminalFace &f, const Screen &s, bool scrolled);
// The cursor shape the terminal reported: a DECSCUSR value (0 to 6), or none.
constexpr int shape_not_reported = -1;

// A CursorShape; the normal one takes the shape the terminal reported
// (terminal_shape, a DECSCUSR value or shape_not_reported) once the block was shown.
void face_cursor_shape(TerminalFace &f, int shape, int terminal_shape);
// Bracketed paste on (with the next flush, ahead of the question it waits on),
// or off (at once).
void face_paste_mode(TerminalFace &f, bool on);
// Puts the terminal's cursor where the model's is and writes what is held back.
void face_flush(TerminalFace &f, const Screen &s);
// After a stop: from column 1 of row `from`, where the terminal's cursor now is,
// count newlines make room (the terminal scrolls as they need), and the model's
// rows top to top + count - 1 are drawn there (the console has put them where the
// room is); then the cursor, its shape and the flush. No other row is touched.
void face_draw_below(TerminalFace &f, const Screen &s, int from, int top, int count,
                     int terminal_shape);
// The way out: default colours, a visible cursor (in the shape the terminal had,
// once the block was shown), and the cursor at column 1 of `row`, the screen
// scrolled first when row lies below it; a row of 0 leaves the cursor where it is.
void face_close(TerminalFace &f, const Screen &s, int row, int terminal_shape);

// The bytes of that way out, for a signal handler too: no allocation. Gives the
// length written into out (64 bytes are always enough).
std::size_t restore_sequence(char *out, std::size_t size, int row, int rows, bool block_shown,
                             int terminal_shape);
constexpr std::size_t restore_sequence_max = 64;
constexpr char paste_mode_on[] = "\x1b[?2004h";
constexpr char paste_mode_off[] = "\x1b[?2004l";

// TERM names a terminal that takes escape sequences (set, and not "dumb").
bool terminal_takes_escapes();
// Standard output is a terminal, and TERM names a usable one.
bool terminal_face_usable();
// The terminal may be asked what it shows (its cursor shape): the Linux console
// takes no such question and would show it as text.
bool terminal_takes_replies();
// The terminal's size; false when the descriptor is no terminal.
bool terminal_size(int fd, int &rows, int &cols);
// A terminal too small for a panel is used as no terminal at all.
bool terminal_holds_panel(int rows, int cols);
// Standard output's write_all; false with the reason in why when it fails.
bool write_stdout(const std::string &bytes, Reason &why);
