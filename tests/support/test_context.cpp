#include "support/test_context.h"

#include <optional>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "tesseda/tesseda.h"

void set_up_test_context(const TestContext &setup) {
  // The test program's one context, made at its first use and kept to its
  // exit; made anew in its place, so that nothing a test did reaches the next.
  static std::optional<Platform> context;
  context.emplace();
  platform_set_up(*context);
  begin_run(setup.keys, setup.rows);
  if (setup.clock) clock_set(*setup.clock);
  else clock_use_system();
  JournalFiles &j = journal_files();
  if (setup.journal_disk != nullptr) j.disk = setup.journal_disk;
  if (setup.lock_wait_ms > 0) j.lock_wait_ms = setup.lock_wait_ms;
}

void begin_run(const std::string &keys, int rows) {
  reset_globals();
  JournalFiles &j = journal_files();
  j.locks = JournalLocks{};  // what a run knew of its journal's folder
  j.warnings = Warnings{};
  console_use_model(rows);
  keys_script(keys);
}

JournalFiles &journal_files() { return platform().journal; }

const std::string &warnings_noted() { return journal_files().warnings.lines; }

void use_test_disk(JournalDisk *d) { journal_files().disk = d != nullptr ? d : &real_journal_disk(); }
