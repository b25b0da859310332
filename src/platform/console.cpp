// One global screen model behind every console operation, mirrored by the face
// chosen at start: the terminal, the headless transcript, or nothing (tests).
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cell_text.h"
#include "platform/config.h"
#include "platform/format_text.h"
#include "platform/terminal_face.h"
#include "platform/tty_mode.h"

namespace {

enum Face : int { model_only, headless, terminal };

Screen model = make_screen(default_screen_rows);
volatile sig_atomic_t face = model_only;
bool finished = false;

// The face gets each changed cell once; the right half of a wide glyph comes with it.
void put_glyph(const Glyph &g) {
  const ScreenPut put = screen_put(model, g);
  if (face != terminal) return;
  if (put.scrolled_first) terminal_newline(model, true);
  for (int x = put.from; x <= put.to; ++x) {
    const Cell &c = cell_at(model, x, put.y);
    if (c.width != 0) terminal_put(model, x, put.y, c, put.scrolled);
  }
}

// The terminal gets its input mode, colours and cursor back before the signal's
// own action ends the run.
void on_signal(int sig) {
  tty_restore_all();
  if (face == terminal) terminal_emergency_reset();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_restore() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old{};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // a run under nohup stays so
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_NODEFER;  // the re-raised signal is delivered at once
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  std::atexit(console_finish);  // an error exit restores and writes all the same
}

}  // namespace

void gotoxy(int x, int y) { screen_goto(model, x, y); }
int wherex() { return model.x; }
int wherey() { return model.y; }
void textattr(int a) { model.attr = static_cast<unsigned char>(a); }
void putch(int c) { put_glyph(Glyph{cp437_cell(c)}); }

void cputs(const char *s) {
  for (const Glyph &g : text_glyphs(s)) put_glyph(g);
}

void cprintf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = vformat_text(fmt, args);
  va_end(args);
  cputs(text.c_str());
}

void _setcursortype(int t) {
  model.cursor_shape = t;
  if (face == terminal) terminal_cursor_shape(t);
}

void stdout_newlines(int count) {
  for (int i = 0; i < count; ++i) {
    const bool scrolled = screen_newline(model);
    if (face == terminal) terminal_newline(model, scrolled);
  }
}

void console_flush() {
  if (face == terminal) terminal_flush(model);
}

void console_start() {
  model = make_screen(default_screen_rows);
  finished = false;
  install_restore();  // before the terminal is first put in raw mode
  face = terminal_face_usable() ? terminal : headless;
  if (face == terminal) terminal_face_open(model);
}

void console_finish() {
  if (finished) return;
  finished = true;
  if (face == terminal) terminal_close(model);
  if (face == headless) write_stdout(screen_transcript(model));
  tty_restore_all();
}

void console_use_model(int rows) {
  face = model_only;
  model = make_screen(rows);
}

const Screen &console_screen() { return model; }
