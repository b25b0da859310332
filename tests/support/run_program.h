// Runs the built program as a user would from a shell script: in a directory,
// with bytes (or nothing) on standard input and standard output a pipe, so the
// program is headless and its transcript is what it printed.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
  std::string dir = ".";     // working directory
  std::string input;         // bytes on standard input, which then ends
  std::string fake_time;     // "YYYY-MM-DD hh:mm:ss" (UTC): the clock stands still there
  int uid = -1;              // run as this user (tests may run as root)
  std::vector<std::string> env;  // more NAME=value entries
};

struct RunResult {
  int status = -1;           // exit status, or 128 + signal
  std::string out;           // standard output
  std::string err;           // standard error
};

RunResult run_tesseda(const std::vector<std::string> &args, const RunOptions &opt = {});

// True when the fixed clock can be had (libfaketime is installed).
bool fake_time_available();

// An unprivileged user id to run as, or -1 when there is none.
int unprivileged_uid();
