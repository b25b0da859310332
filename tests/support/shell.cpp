#include "support/shell.h"

#include <sys/wait.h>

#include <cstdio>

std::string shell_quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string shell_words(const std::vector<std::string> &words) {
  std::string line;
  for (const std::string &w : words) line.append(" ").append(shell_quoted(w));
  return line;
}

ShellResult run_shell(const std::string &line) {
  ShellResult r;
  FILE *p = popen(line.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int ws = pclose(p);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return r;
}
