// Conventions of the tests, so that they pass for any user in any folder:
// - A test that cannot run here skips and says why:
//     SKIP_WHEN(tmux_missing());        // support/tmux.h
//     SKIP_WHEN(fake_time_missing());   // support/run_program.h
//     GTEST_SKIP() << "strace is not installed";
//   A part of a test left out says so: skip_part("reason", "which part").
//   The test command ends with a summary of the reasons.
// - Every path put into a shell command line goes through shell_quoted()
//   (support/shell.h): a clone may sit in a folder whose name holds blanks.
// - A run that a file's mode must refuse goes through set_unprivileged() or
//   unprivileged_program_words() (support/run_program.h): root passes every mode,
//   and the user it switches to may not reach the build folder.
// - A file made unreadable is read before, never after.
#pragma once

#include <string>

// Skips the running test with the reason, unless the reason is empty.
#define SKIP_WHEN(reason)                                           \
  if (const std::string skip_reason_ = (reason); !skip_reason_.empty()) \
  GTEST_SKIP() << skip_reason_

// Records that a part of the running test was left out, and why (printed, and
// summed up with the skipped tests by reason).
void skip_part(const std::string &reason, const std::string &part);

// Where the test command collects the reasons (the file named by TESSEDA_SKIP_LOG,
// one "whole|part<TAB>reason<TAB>test" line each; the scripts add "stage" lines);
// nothing when it is not set.
void log_skip(const char *kind, const std::string &reason, const std::string &test);
