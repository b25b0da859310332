// Runs a test's body in a directory, for names that are relative; the working
// directory is restored when the scope ends.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

struct InDir {
  std::string old;
  explicit InDir(const std::string &dir) {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) != nullptr) old = buf;
    if (chdir(dir.c_str()) != 0) old.clear();
  }
  ~InDir() {
    if (old.empty()) return;
    [[maybe_unused]] const int rc = chdir(old.c_str());
  }
  InDir(const InDir &) = delete;
  InDir &operator=(const InDir &) = delete;
};
