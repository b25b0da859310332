// One call sets up the platform context a test runs in: the system's globals
// at their start, a fresh headless screen model of the given height that writes
// nothing at exit, the keys as a script (none: the input has ended at once), the
// clock fixed at an instant or the system's, the journal's disk a test double or
// the real one, and a lock wait of its own or the full limit.
// Every test begins in the context of TestContext{} (the tests' main sees to it).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <utility>

class JournalDisk;
struct JournalFiles;

// Each with_ names what a test sets apart from the start context, e.g.
// set_up_test_context(TestContext().with_clock(t0).with_lock_wait_ms(200)).
struct TestContext {
  int rows = 25;
  std::string keys;
  std::optional<std::time_t> clock;  // none: the system's clock
  JournalDisk *journal_disk = nullptr;  // nullptr: the real disk
  int lock_wait_ms = 0;                 // 0: the full limit

  TestContext &with_rows(int n) {
    rows = n;
    return *this;
  }
  TestContext &with_keys(std::string bytes) {
    keys = std::move(bytes);
    return *this;
  }
  TestContext &with_clock(std::time_t at) {
    clock = at;
    return *this;
  }
  // The journal's calls through a test double.
  TestContext &with_disk(JournalDisk *d) {
    journal_disk = d;
    return *this;
  }
  TestContext &with_lock_wait_ms(int ms) {
    lock_wait_ms = ms;
    return *this;
  }
};

void set_up_test_context(const TestContext &setup = {});

// A new run of the program in the same context: the system's globals at their
// start, a fresh screen model, the keys, nothing known of the journal's folder;
// the clock, the disk and the lock wait stay as the test set them (a test
// moves the clock between its runs).
void begin_run(const std::string &keys = "", int rows = 25);

// What the context's runs know of the journal's files: what a test gives the
// journal's routines that it calls itself.
JournalFiles &journal_files();
// From now on the journal's calls go through a test double; nullptr: through
// the real disk.
void use_test_disk(JournalDisk *d);
// The warnings the runs noted so far, each as its line would say it.
const std::string &warnings_noted();
