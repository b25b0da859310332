/*
 * Reports skips to the log named in the environment; skip_part() also prints them, then returns,
 * so the rest of the test goes on.
 */
#include "support/skip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

void log_skip(const char *kind, const std::string &reason, const std::string &test) {
  const char *path = getenv("TESSEDA_SKIP_LOG");
  if (path == nullptr || *path == '\0') return;
  std::string line = std::string(kind) + "\t" + reason + "\t" + test;
  for (char &c : line)
    if (c == '\n') c = ' ';  // one line a skip
  line += "\n";
  // O_APPEND puts each write at the current end, so test processes sharing the log do not
  // overwrite each other's lines.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = write(fd, line.data(), line.size());  // one write: whole lines
  close(fd);
}

void skip_part(const std::string &reason, const std::string &part) {
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, and the name becomes "?".
  const std::string name =
      test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("?");
  std::printf("part skipped (%s): %s\n", part.c_str(), reason.c_str());
  log_skip("part", reason, name + " (" + part + ")");
}
