// The mend of the text log over any text log: a booking on a good journal whose
// text log holds the input. The booking is made, what was there stays byte for
// byte, what is added ends with its CR LF and holds no title block.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

constexpr std::size_t max_text_log = 64 * 1024;
constexpr std::time_t t0 = 825675630;  // 1996-03-01 10:20:30 UTC

void start_run() {
  begin_run();
  load_file_struct("journal");
  test_exist(journal_files());
}

std::string open_journal;  // a journal with entry 1, a login, and its period open

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_test_context(TestContext().with_clock(t0));
  enter_fuzz_dir();
  start_run();
  if (create_new(journal_files()).status() != 0) __builtin_trap();
  start_run();
  Reason why;
  if (log_in_out(journal_files(), BookingKind::login, "ada                         ", why) != 0) __builtin_trap();
  open_journal = read_file("journal.td");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > max_text_log) return -1;
  write_file("journal.td", open_journal);
  put_file("journal.log", data, size);
  const std::string before(reinterpret_cast<const char *>(data), size);
  start_run();
  Reason why;
  if (log_in_out(journal_files(), BookingKind::logout, "eve                         ", why) != 0) __builtin_trap();
  const std::string after = read_file("journal.log");
  if (after.size() <= before.size() || after.compare(0, before.size(), before) != 0)
    __builtin_trap();
  if (after.compare(after.size() - 2, 2, "\r\n") != 0) __builtin_trap();
  if (after.find(" logout  eve", before.size()) == std::string::npos) __builtin_trap();
  // A title block begins a text log that held nothing; the mend never adds one.
  if (!before.empty() && after.find(" Text log for ", before.size()) != std::string::npos)
    __builtin_trap();
  return 0;
}
