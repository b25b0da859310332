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
  std::vector<int> groups;   // and with these supplementary groups
  std::string program;       // the program to run; empty: the one just built
  std::vector<std::string> env;  // more NAME=value entries
};

struct RunResult {
  int status = -1;           // exit status, or 128 + signal
  std::string out;           // standard output
  std::string err;           // standard error
};

RunResult run_tesseda(const std::vector<std::string> &args, const RunOptions &opt = {});
// The same in a folder, with bytes on standard input, the program given (empty:
// the one just built) and the rest as by default.
RunResult run_tesseda_in(const std::string &dir, const std::vector<std::string> &args,
                         const std::string &input = "", const std::string &program = "");
// Keys that answer so many estimates (0 hours, 5 minutes each), as a login may
// be asked again and again while other runs book.
std::string estimate_answers(int estimates);

// True when the fixed clock can be had (libfaketime is installed); the reason a
// test of it skips when it cannot, or "".
bool fake_time_available();
std::string fake_time_missing();

// An unprivileged user id to run as, or -1 when there is none.
int unprivileged_uid();
// The words that start a command on a shell command line as that user, in its
// own group and no other ("setpriv ... ", ending in a blank).
std::string as_user_words(int uid);

// For a run that a file's mode must refuse. Root passes every mode, so a test
// running as root has the program run as an unprivileged user, from a copy in a
// folder that user can reach (the build folder may lie in a private one); an
// ordinary user is refused as it is and runs the program itself. Sets opt.uid and
// opt.program; gives back why such a run cannot be had here, or "".
std::string set_unprivileged(RunOptions &opt);

// The same as the words that start the program on a shell command line (after
// set_unprivileged has given back ""): setpriv and the copy, or the program.
std::string unprivileged_program_words();
