// The platform context: every piece of state the platform layer keeps between
// calls, in a few owned objects. The program's entry (and each test program's)
// creates one and sets it up before the first console, key, clock or disk call;
// the console's, keys', clock's and disk's free functions are thin calls into it.
// Signal handlers reach what they restore through the same one pointer, set once
// before they are installed; what they touch is volatile sig_atomic_t or written
// only before they can run.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/cursor_report.h"
#include "platform/disk.h"
#include "platform/key_decoder.h"
#include "platform/screen.h"
#include "platform/terminal_face.h"

// Raw input mode: the modes saved per terminal (standard input and the
// controlling terminal are the only terminals read raw).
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

// The questions asked of the terminal (where its cursor is, which cursor shape
// it shows), the keys that came around their answers, and the keys held for the
// shell.
struct CursorReport {
  int tty_fd = -1;              // kept open: its saved mode must stay restorable
  bool keys_are_input = false;  // standard input is this terminal
  volatile sig_atomic_t outstanding = 0;  // answers are due (scan.due of them)
  bool raw_is_ours = false;     // the question put the terminal in raw mode
  std::chrono::steady_clock::time_point asked_at;  // the last question
  ReportScan scan;
  std::size_t keys_given = 0;
  std::string held;             // typed before a question was shown: the shell's
  bool shape_asked = false;
  bool ever_answered = false;   // a position answer came, late or not
};

// The screen model behind every console operation and the face that mirrors it.
struct Console {
  enum Face : int { model_only, headless, terminal };

  Screen model = make_screen(default_screen_rows);
  TerminalFace term;
  volatile sig_atomic_t face = model_only;
  bool finished = false;
  // Asked where its cursor is, the terminal may answer: it did at the start, or
  // keys were waiting then (see also cursor_report_may_answer).
  bool terminal_answers = false;
  // The system's rows as it placed them: its row r is the model's row r + row_offset
  // once the terminal moved its rows (a resize pulled rows from its scrollback or
  // pushed them into it), so what it draws lands on the rows that hold its fields.
  int row_offset = 0;

  // Where a way out leaves the cursor (column 1 below the last panel), kept up to
  // date for the signal handlers.
  volatile sig_atomic_t last_drawn_row = 0;  // the lowest row written to; 0 for none
  volatile sig_atomic_t way_out_row = 0;
  volatile sig_atomic_t screen_rows = default_screen_rows;
  volatile sig_atomic_t stopped = 0;        // stopped by its own handler since the last look
  volatile sig_atomic_t size_changed = 0;   // the terminal was resized

  // The screen moved on (a panel's newlines) since the last key was read: the
  // next wait for a key shows a new question.
  bool question_new = true;
  // Bracketed paste is wanted while a key is awaited; where it is on now (-1: off).
  bool paste_wanted = false;
  volatile sig_atomic_t paste_fd = -1;

  // Headless with a terminal on standard input: where the rows are shown before a
  // wait, and how many transcript lines were.
  static constexpr int show_fd_unchosen = -2;  // not looked for yet
  static constexpr int show_fd_nowhere = -1;   // no terminal could be opened
  int show_fd = show_fd_unchosen;
  std::vector<std::string> shown_lines;  // as the terminal was shown them
};

// Where keys come from: the terminal's decoder, or a script that never waits.
struct Keys {
  std::string script;
  std::size_t script_pos = 0;
  bool scripted = false;
  KeyDecoder decoder;  // reads standard input unless a script was given
  bool last_was_end = false;
};

// The clock: the system's, or a fixed instant.
struct ClockSetting {
  bool fixed = false;
  std::time_t fixed_at = 0;
};

// The disk the journal's files go through, and how long a lock is awaited.
struct DiskInUse {
  Disk *chosen = nullptr;  // nullptr: the real disk
  int lock_wait_ms = lock_wait_limit_ms;
};

// The journal's exclusive lock as this run holds it, and what is known of the
// folder it lies in.
struct JournalLocks {
  int io_fd = -1;          // the file as opened after its locks were taken
  int flock_fd = -1;       // the descriptor that holds its flock
  std::string lock_file;   // the lock file held beside it, "" for none
  std::string folder;      // the folder that share tells of, "" while none was asked
  FolderShare share;
  bool share_told = false;      // a folder that loses bookings was named in a warning
  bool shared_may_tear = false;  // the last shared lock may not keep writers out
};

// Why the run failed, and what failed after its work was done.
struct Reasons {
  int last_errno = 0;
  std::string told;  // the text of failure_told
  std::string warnings;
};

// The file a run ended by a signal removes, and the exit signals held while a
// new file goes into place.
struct SignalPaths {
  char path_to_remove[4096] = {};
  volatile sig_atomic_t named = 0;
  sigset_t held_before{};
  bool signals_held = false;
};

struct Platform {
  Console console;
  CursorReport cursor_report;
  TerminalModes modes;
  Keys keys;
  ClockSetting clock;
  DiskInUse disk;
  JournalLocks locks;
  Reasons reasons;
  SignalPaths signal_paths;
};

// Makes p the context of every platform call from now on; p outlives them all
// (the exit hooks included).
void platform_set_up(Platform &p);
Platform &platform();
