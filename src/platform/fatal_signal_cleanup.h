// A file that must not outlive a run ended by a signal (a temporary file written
// half): named here while it exists, removed by the signal path before the run
// ends. One path at a time.
#pragma once

#include <signal.h>

// The signals that end a run: their handler puts the terminal back and removes
// the file named here; they are held while a new file goes into place.
constexpr int run_ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The file named, where a signal handler reads it: never half copied.
struct FileToRemove {
  char path[4096] = {};
  volatile sig_atomic_t named = 0;
};

// False (and nothing is named) when the path is too long to keep.
bool remove_at_fatal_signal(FileToRemove &f, const char *path);
// The file is gone or has its final name: nothing to remove any more.
void keep_at_fatal_signal(FileToRemove &f);
// From the signal handler: removes the named file. Async-signal-safe.
void run_fatal_signal_cleanup(FileToRemove &f);
