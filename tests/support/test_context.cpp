#include "support/test_context.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "tesseda/tesseda.h"

void set_up_test_context(const TestContext &setup) {
  // The test program's one context, made at its first use and kept to its exit.
  static Platform context;
  context = Platform{};  // nothing a test did reaches the next one
  platform_set_up(context);
  begin_run(setup.keys, setup.rows);
  if (setup.clock) clock_set(*setup.clock);
  else clock_use_system();
  use_disk(setup.disk);
  set_lock_wait_ms(setup.lock_wait_ms);
}

void begin_run(const std::string &keys, int rows) {
  reset_globals();
  platform().locks = JournalLocks{};  // what a run knew of its journal's folder
  console_use_model(rows);
  keys_script(keys);
}
