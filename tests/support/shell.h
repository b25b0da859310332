// Shell command lines for tests: one word quoted whatever it holds, and a line run
// through /bin/sh with its standard output and exit status.
#pragma once

#include <string>
#include <vector>

struct ShellResult {
  int status = -1;
  std::string out;
};

std::string shell_quoted(const std::string &s);
// The words quoted, each after a blank: " 'a' 'b c'", to follow a command.
std::string shell_words(const std::vector<std::string> &words);
ShellResult run_shell(const std::string &line);
// A shell script run in a folder (all of it, background jobs too); its standard output.
std::string sh_in(const std::string &dir, const std::string &script);

// True when the command is found on the search path.
bool tool_installed(const std::string &tool);

// Why strace cannot trace here (not installed, or tracing not allowed), or "".
std::string strace_missing();
// The words that start strace on a shell command line, quiet, with the
// sanitizers' leak check off (it cannot work in a traced process).
extern const char *const strace_words;
// The lines of a text, each without its line feed; an unended last line counts.
std::vector<std::string> text_lines(const std::string &text);
