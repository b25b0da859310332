// Shell command lines for tests: one word quoted whatever it holds, and a line run
// through /bin/sh with its standard output and exit status.
#pragma once

#include <string>

struct ShellResult {
  int status = -1;
  std::string out;
};

std::string shell_quoted(const std::string &s);
ShellResult run_shell(const std::string &line);
