// Not built yet.
#include "platform/console.h"
static Screen model = make_screen(25);
void gotoxy(int, int) {}
int wherex() { return 1; }
int wherey() { return 1; }
void textattr(int) {}
void putch(int) {}
void cputs(const char *) {}
void cprintf(const char *, ...) {}
void _setcursortype(int) {}
void stdout_newlines(int) {}
void console_start() {}
void console_finish() {}
void console_use_model(int rows) { model = make_screen(rows); }
const Screen &console_screen() { return model; }
