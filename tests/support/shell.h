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
