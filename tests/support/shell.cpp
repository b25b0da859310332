/*
 * Builds shell command lines and runs them through popen, which the folder, tool and strace
 * helpers all do by way of run_shell().
 */
#include "support/shell.h"

#include <sys/wait.h>

#include <cstdio>

std::string shell_quoted(const std::string &s) {
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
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
  // Reads to end of file, so it also waits for background jobs that still hold the output open.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int ws = pclose(p);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return r;
}

std::string sh_in(const std::string &dir, const std::string &script) {
  // Without the exit, a failed cd would run the script in the caller's folder.
  return run_shell("cd " + shell_quoted(dir) + " || exit 1; " + script).out;
}

bool tool_installed(const std::string &tool) {
  return run_shell("command -v " + shell_quoted(tool) + " >/dev/null 2>&1").status == 0;
}

std::string strace_missing() {
  // The output must be exactly the status 0: any message from strace also counts as a failure.
  return run_shell("strace -qq -o /dev/null true 2>&1; echo $?").out == "0\n"
             ? ""
             : "strace is missing or may not trace here";
}

const char *const strace_words = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -qq";

std::vector<std::string> text_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}
