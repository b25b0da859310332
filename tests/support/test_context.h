// One call sets up the platform context a test runs in: the system's globals
// at their start, a fresh headless screen model of the given height that writes
// nothing at exit, the keys as a script (none: the input has ended), the clock
// fixed at an instant or the system's, the disk a test double or the real one,
// and a lock wait of its own or the full limit.
#pragma once

#include <ctime>
#include <optional>
#include <string>

class Disk;

struct TestContext {
  int rows = 25;
  std::string keys;
  std::optional<std::time_t> clock;  // none: the system's clock
  Disk *disk = nullptr;              // nullptr: the real disk
  int lock_wait_ms = 0;              // 0: the full limit
};

void set_up_test_context(const TestContext &setup = {});
