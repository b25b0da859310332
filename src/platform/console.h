// The console operations the system relies on: a colour text screen of 80 columns,
// 1-based positions, key input without echo. All act on one screen model that is
// mirrored onto the terminal (standard output a terminal) or kept as a virtual
// screen whose transcript is written at exit (standard output not a terminal).
#pragma once

#include "platform/failure_reason.h"
#include "platform/screen.h"

void gotoxy(int x, int y);   // a position off the screen is ignored
int wherex();
int wherey();
void textattr(int a);        // foreground + 16 * background (+128 blink)
void putch(int c);           // one code page 437 character
void putch_times(int c, int count);  // as count putch: a panel's blank rows
void cputs(const char *s);   // a UTF-8 text; unsafe bytes shown as the placeholder
void cprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void _setcursortype(int t);  // a CursorShape
// Newlines written to standard output: each moves the cursor to column 1 of the
// next row, scrolling on the last row.
void stdout_newlines(int count);

// The screen moved on since the last key was read (a panel came): the next wait
// shows a new question, whose answer is only what is typed after it. Asked once.
bool console_question_is_new();
// Called before any wait for a key: writes what the terminal face holds back and
// puts the cursor in place, with bracketed paste on where keys come from a
// terminal; headless with a terminal on standard input, shows that terminal the
// rows it has not seen, so no question is asked blind.
void console_flush();
// A wait for a key was interrupted by a signal: after a stop and a continue, what
// it waits on is drawn again below the terminal's cursor.
void console_after_signal();
// A signal left the wait something to follow: a resize, or a continue now that
// the run is in the terminal's foreground.
bool console_has_signal_work();
// The wait for a key has ended: bracketed paste off.
void console_wait_ended();

// Program start and end: choose the terminal or headless face (a terminal too
// small for a panel counts as none), ask the terminal where the cursor is, and
// make sure the terminal is restored on every way out, signals included.
void console_start();
// Headless: write the transcript. Terminal: restore input mode, colours, cursor.
// Then closes standard output; false (the reason in why) when the transcript
// could not be written or the close failed. Once finished, it does nothing.
bool console_finish(Reason &why);

// For tests: a fresh headless model of the given height that writes nothing at exit.
void console_use_model(int rows = 25);
const Screen &console_screen();
