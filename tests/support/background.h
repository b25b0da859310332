// A shell line run in the background, in a process group of its own, so that
// what it starts (strace and the program it traces) ends with it: stop() and
// the destructor kill the whole group, also after a failed assertion.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

struct Background {
  explicit Background(const std::string &line);
  ~Background();  // stop()
  Background(const Background &) = delete;
  Background &operator=(const Background &) = delete;
  // Whether the line's shell has ended (what it started may still run).
  bool ended() const;
  // Waits for the shell's end: its exit status, or 128 + the signal; -1 when it
  // has not ended within the bound (stop() then ends it). Whatever is left of
  // the group goes with it.
  int wait(std::chrono::milliseconds bound = std::chrono::seconds(60));
  // Kills the whole group and reaps the shell.
  void stop();

 private:
  pid_t pid_ = -1;  // the shell, leader of the group
};
